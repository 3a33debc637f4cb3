#pragma once

#include <QtCore/QLoggingCategory>

// The UI kit's debug lines (release builds print nothing).
Q_DECLARE_LOGGING_CATEGORY(lcUi)
