#pragma once

#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

#include <vector>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

enum class ChatsFilter { all, unread, groups };

inline constexpr ChatsFilter kChatsFilters[] = {ChatsFilter::all, ChatsFilter::unread,
                                                ChatsFilter::groups};

// "chatsFilter-all", ...
QString chatsFilterKey(ChatsFilter filter);
QString chatsFilterLabel(const core::AppLocalizations& texts, ChatsFilter filter);

// Unread messages, or marked unread.
bool hasUnread(const ChatRoom& room);

// The search text as matched: trimmed and lower-cased.
QString chatsQuery(const QString& searchText);

// Whether the room passes the filter and the query (already made by chatsQuery), matched
// against its lower-cased title.
bool chatsListFilter(const ChatRoom& room, ChatsFilter filter, const QString& query,
                     const QString& lowerTitle);

std::vector<ChatRoom> nonArchivedRooms(const std::vector<ChatRoom>& rooms);
std::vector<ChatRoom> archivedRooms(const std::vector<ChatRoom>& rooms);

}  // namespace orbelin::chats
