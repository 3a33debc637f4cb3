/*
 * Picks the rooms for the quick chats strip and shortens a title to its first word.
 */
#include "features/chats/list/quick_chats.h"

#include <algorithm>

namespace orbelin::chats {

// Collects pointers first, so rooms are copied once, when picked.
std::vector<ChatRoom> quickChatRooms(const std::vector<ChatRoom>& rooms) {
    std::vector<const ChatRoom*> listed;
    listed.reserve(rooms.size());
    for (const ChatRoom& room : rooms) {
        listed.push_back(&room);
    }
    return quickChatRooms(listed);
}

std::vector<ChatRoom> quickChatRooms(const std::vector<const ChatRoom*>& rooms) {
    std::vector<ChatRoom> picked;
    for (const ChatRoom* listed : rooms) {
        const ChatRoom& room = *listed;
        if (static_cast<int>(picked.size()) == kQuickChatsMax) {
            break;
        }
        if ((room.peer && room.peer->deleted) || room.blocked || room.isNonMember()) {
            continue;
        }
        picked.push_back(room);
    }
    // Runs after the cut to eight, so an online peer in ninth place is not pulled in. Offline,
    // online, offline, online becomes 2, 4, 1, 3.
    std::stable_partition(picked.begin(), picked.end(),
                          [](const ChatRoom& room) { return room.peer && room.peer->online; });
    return picked;
}

// "  Bat Erdene" gives "Bat"; a blank title gives an empty string.
QString firstWordOf(const QString& title) {
    const QString trimmed = title.trimmed();
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (trimmed.at(i).isSpace()) {
            return trimmed.left(i);
        }
    }
    return trimmed;
}

}  // namespace orbelin::chats
