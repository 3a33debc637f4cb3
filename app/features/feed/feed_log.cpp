/*
 * Defines the feed's logging category, which filter rules know as "orbelin.feed".
 */
#include "features/feed/feed_log.h"

Q_LOGGING_CATEGORY(lcFeed, "orbelin.feed")
