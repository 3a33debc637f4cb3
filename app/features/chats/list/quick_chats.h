#pragma once

#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

#include <vector>

namespace orbelin::chats {

inline constexpr int kQuickChatsMax = 8;

// Up to eight rooms for the recent strip: no deleted peers, no blocked rooms, no rooms I
// left; of the first eight, those with an online peer first, order kept within each part.
std::vector<ChatRoom> quickChatRooms(const std::vector<ChatRoom>& rooms);
std::vector<ChatRoom> quickChatRooms(const std::vector<const ChatRoom*>& rooms);

// The title up to its first run of white space (after trimming).
QString firstWordOf(const QString& title);

}  // namespace orbelin::chats
