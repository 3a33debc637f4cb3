#pragma once

#include "features/chats/data/records/chat_message.h"

#include <optional>
#include <vector>

namespace orbelin::chats {

class ChatStore;

// What the outbox may send next: the first unsent message that is ready (every upload has
// its media ids) and the pending edits, in the store's order.
struct OutboxHead {
    std::optional<ChatMessage> message;
    std::vector<ChatMessage> edits;
};

// Reads it; on the store's thread, inside a store call (so an echo's own write can answer it).
OutboxHead readOutboxHead(ChatStore& store);

}  // namespace orbelin::chats
