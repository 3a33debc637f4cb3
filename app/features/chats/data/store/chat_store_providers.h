#pragma once

#include "core/runtime/provider.h"
#include "features/chats/data/store/chat_database_factory.h"
#include "features/chats/data/store/chat_db_slot.h"

namespace orbelin::chats {

// The SQLite factory of the chat databases; the desktop start-up provides it.
extern const core::Provider<ChatDatabaseFactory> databaseFactoryProvider;
// The one chain of opens, closes and wipes of chat databases in this process.
extern const core::Provider<ChatDbSlot> chatDbSlotProvider;

}  // namespace orbelin::chats
