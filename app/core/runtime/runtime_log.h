#pragma once

#include <QtCore/QLoggingCategory>

// Container and queue diagnostics (failed dispose steps, failed listeners). Debug only.
Q_DECLARE_LOGGING_CATEGORY(lcRuntime)
