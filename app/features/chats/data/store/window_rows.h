#pragma once

#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"

#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace orbelin::chats {

// What a room's window of messages needs to follow changes of some of its rows
// (ChatStore::windowRows): the room's record, the changed rows that are sent and in the
// timeline, and every unsent row of the timeline in the window's order.
struct WindowRows {
    std::optional<ChatRoom> room;
    std::vector<ChatMessage> sent;
    std::vector<ChatMessage> unsent;
};

// The window `window` (ChatStore::recentMessages(room, limit): the newest `limit` sent rows
// by seq, then the unsent ones) after the rows named in `changed` changed, given what the
// store holds of them now (`rows`, read after the change). None when the window cannot be
// told from these alone: a sent row left a full window, so an older one comes into it.
std::optional<std::vector<ChatMessage>> followWindow(const std::vector<ChatMessage>& window,
                                                     int limit, const QStringList& changed,
                                                     WindowRows rows);

}  // namespace orbelin::chats
