/*
 * Holds the rules that decide which rooms the chat list shows: the chosen filter, the search query
 * and the split by archive state. The search text is normalised once by chatsQuery and then
 * compared with each room's lower-cased title, while the unread test is shared with the row menu.
 */
#include "features/chats/list/chats_filter.h"

#include "core/l10n/app_localizations.h"

namespace orbelin::chats {

QString chatsFilterKey(ChatsFilter filter) {
    switch (filter) {
        case ChatsFilter::unread:
            return QStringLiteral("chatsFilter-unread");
        case ChatsFilter::groups:
            return QStringLiteral("chatsFilter-groups");
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enum.
        case ChatsFilter::all:
            break;
    }
    return QStringLiteral("chatsFilter-all");
}

QString chatsFilterLabel(const core::AppLocalizations& texts, ChatsFilter filter) {
    switch (filter) {
        case ChatsFilter::unread:
            return core::pickText(texts, QStringLiteral("Unread"), QStringLiteral("Уншаагүй"));
        case ChatsFilter::groups:
            return core::pickText(texts, QStringLiteral("Groups"), QStringLiteral("Группүүд"));
        case ChatsFilter::all:
            break;
    }
    return core::pickText(texts, QStringLiteral("All"), QStringLiteral("Бүгд"));
}

bool hasUnread(const ChatRoom& room) {
    // With lastSeq 12 and myLastReadSeq 10 the room is unread; at 12 and 12 it is unread only
    // through the manual mark.
    return room.lastSeq > room.myLastReadSeq || room.markedUnread;
}

QString chatsQuery(const QString& searchText) {
    return searchText.trimmed().toLower();
}

bool chatsListFilter(const ChatRoom& room, ChatsFilter filter, const QString& query,
                     const QString& lowerTitle) {
    if (filter == ChatsFilter::groups && room.kind == ChatKind::direct) {
        return false;
    }
    if (filter == ChatsFilter::unread && !hasUnread(room)) {
        return false;
    }
    // The match is case-sensitive, so both sides must already be lower-cased. An empty query
    // passes every title.
    return query.isEmpty() || lowerTitle.contains(query);
}

std::vector<ChatRoom> nonArchivedRooms(const std::vector<ChatRoom>& rooms) {
    std::vector<ChatRoom> visible;
    for (const ChatRoom& room : rooms) {
        if (!room.archivedAt) {
            visible.push_back(room);
        }
    }
    return visible;
}

std::vector<ChatRoom> archivedRooms(const std::vector<ChatRoom>& rooms) {
    std::vector<ChatRoom> archived;
    for (const ChatRoom& room : rooms) {
        if (room.archivedAt) {
            archived.push_back(room);
        }
    }
    return archived;
}

}  // namespace orbelin::chats
