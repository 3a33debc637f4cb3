#include "core/base/log.h"

Q_LOGGING_CATEGORY(lcStartup, "orbelin.startup")
Q_LOGGING_CATEGORY(lcApi, "orbelin.api")
Q_LOGGING_CATEGORY(lcAuth, "orbelin.auth")
Q_LOGGING_CATEGORY(lcChats, "orbelin.chats")
Q_LOGGING_CATEGORY(lcStore, "orbelin.store")
Q_LOGGING_CATEGORY(lcPlatform, "orbelin.platform")
Q_LOGGING_CATEGORY(lcMedia, "orbelin.media")
