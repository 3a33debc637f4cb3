/*
 * Defines the social logging category, which filter rules know as "orbelin.social".
 */
#include "features/social/social_log.h"

Q_LOGGING_CATEGORY(lcSocial, "orbelin.social")
