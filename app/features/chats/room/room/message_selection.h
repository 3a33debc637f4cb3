#pragma once

#include "features/chats/data/records/chat_message.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <vector>

namespace orbelin::chats {

enum class SelectToggle { added, removed, full, notSelectable };

// The messages picked in selection mode, by client id; at most kLimit of them.
class MessageSelection {
public:
    static constexpr int kLimit = 50;

    // Sent, with a server id, not deleted and not an event.
    static bool isSelectable(const ChatMessage& message);

    SelectToggle toggle(const ChatMessage& message);
    bool contains(const QString& clientId) const { return keys_.contains(clientId); }
    int size() const { return static_cast<int>(keys_.size()); }
    // The window's selected messages that still qualify, in window order.
    std::vector<ChatMessage> selectedMessages(const std::vector<ChatMessage>& window) const;
    // Drops the keys of window messages that no longer qualify.
    void prune(const std::vector<ChatMessage>& window);

    friend bool operator==(const MessageSelection&, const MessageSelection&) = default;

private:
    QSet<QString> keys_;
};

}  // namespace orbelin::chats
