#pragma once

#include <QtCore/QString>

#include <vector>

namespace orbelin::devserver {

class AuthControls;
class ChatControls;

// The rooms of one user in the states a chats-list row shows, with their ids.
struct ChatListSeed {
    std::vector<qint64> peers;     // new users, in creation order
    qint64 unread = 0;             // direct, three unread messages
    qint64 read = 0;               // direct, all read, my own last message
    qint64 pinned = 0;             // direct, pinned
    qint64 muted = 0;              // direct, muted forever, unread
    qint64 marked = 0;             // direct, marked unread, nothing unread
    qint64 deletedPeer = 0;        // direct with a deleted account
    qint64 bot = 0;                // direct with a bot account (the assistant), read
    qint64 botPeer = 0;            // that bot's user id
    qint64 group = 0;              // group "Design team", a member's message last
    qint64 channel = 0;            // channel "Orbelin news"
    qint64 left = 0;               // a group I left
    std::vector<qint64> archived;  // two archived directs
};

// Seeds `userId`'s rooms: peers named from `names` (the first eleven are used; fewer get
// numbered names). Message times follow the server clock.
ChatListSeed seedChatList(AuthControls& auth, ChatControls& chats, qint64 userId);

// `count` extra direct rooms with one message each (benchmarks, long lists).
std::vector<qint64> seedManyRooms(AuthControls& auth, ChatControls& chats, qint64 userId,
                                  int count);

// A typing frame from `fromUserId` in the room, to every socket of `userId`.
void scriptTyping(ChatControls& chats, qint64 userId, qint64 roomId, qint64 fromUserId);

}  // namespace orbelin::devserver
