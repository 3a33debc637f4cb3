/*
 * Keeps the picked messages as a set of client ids and checks them against the current messages
 * when asked. A key can outlast its message's eligibility, so selectedMessages() filters again and
 * prune() removes such keys.
 */
#include "features/chats/room/room/message_selection.h"

namespace orbelin::chats {

bool MessageSelection::isSelectable(const ChatMessage& message) {
    return message.id.has_value() && message.status == MessageStatus::sent && !message.deleted &&
           message.kind != MessageKind::system;
}

SelectToggle MessageSelection::toggle(const ChatMessage& message) {
    // Removal comes before the eligibility and limit checks, so a message that no longer
    // qualifies, or one in a full selection, can still be deselected.
    if (keys_.remove(message.clientId)) {
        return SelectToggle::removed;
    }
    if (!isSelectable(message)) {
        return SelectToggle::notSelectable;
    }
    if (size() >= kLimit) {
        return SelectToggle::full;
    }
    keys_.insert(message.clientId);
    return SelectToggle::added;
}

std::vector<ChatMessage> MessageSelection::selectedMessages(
    const std::vector<ChatMessage>& window) const {
    std::vector<ChatMessage> out;
    for (const ChatMessage& m : window) {
        if (keys_.contains(m.clientId) && isSelectable(m)) {
            out.push_back(m);
        }
    }
    return out;
}

void MessageSelection::prune(const std::vector<ChatMessage>& window) {
    // Keys of messages outside the window are kept.
    for (const ChatMessage& m : window) {
        if (!isSelectable(m)) {
            keys_.remove(m.clientId);
        }
    }
}

}  // namespace orbelin::chats
