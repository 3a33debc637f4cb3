#pragma once

#include <QtCore/QLoggingCategory>

// One category per area. Debug lines only: release builds define QT_NO_DEBUG_OUTPUT and
// print nothing. Never log tokens, passwords or message texts.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcChats)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
