/*
 * Defines the routing log category, which can be filtered by name.
 */
#include "frame/routing/routing_log.h"

Q_LOGGING_CATEGORY(lcRouting, "orbelin.routing")
