/*
 * Defines the logging category used for the runtime's diagnostic messages.
 */
#include "core/runtime/runtime_log.h"

Q_LOGGING_CATEGORY(lcRuntime, "orbelin.runtime")
