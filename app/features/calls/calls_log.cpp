/*
 * Defines the logging category that the call code shares.
 */
#include "features/calls/calls_log.h"

Q_LOGGING_CATEGORY(lcCalls, "orbelin.calls")
