#pragma once

#include <QtCore/QLoggingCategory>

// Navigation diagnostics. Debug only.
Q_DECLARE_LOGGING_CATEGORY(lcRouting)
