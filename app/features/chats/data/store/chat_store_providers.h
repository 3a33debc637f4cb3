#pragma once

#include "core/runtime/provider.h"
#include "features/chats/data/store/chat_database_factory.h"

namespace orbelin::chats {

// The SQLite factory of the chat databases; the desktop start-up provides it.
extern const core::Provider<ChatDatabaseFactory> databaseFactoryProvider;

}  // namespace orbelin::chats
