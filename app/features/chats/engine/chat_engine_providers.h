#pragma once

#include "core/runtime/provider.h"
#include "features/chats/engine/chat_engine.h"

namespace orbelin::chats {

// The chat engine of the signed-in account, or none. Rebuilt when the signed-in user or
// the signed-out flag changes; the old engine's dispose (its database closed) is chained
// on the ChatDbSlot, so the next open or the sign-out wipe comes after it.
extern const core::Provider<ChatEngine> chatEngineProvider;
// The current local time, for the chat room screens.
extern const core::Provider<std::function<core::Timestamp()>> chatClockProvider;

}  // namespace orbelin::chats
