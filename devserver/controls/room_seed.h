#pragma once

#include "devserver/chat/chat_state.h"

#include <QtCore/QString>

#include <vector>

namespace orbelin::devserver {

class AuthControls;
class ChatControls;

// The rooms of one user in every state the conversation screen's header and bottom area
// show, with their ids.
struct RoomStatesSeed {
    std::vector<qint64> peers;  // new users, in creation order
    qint64 live = 0;            // direct, a conversation with calls and a missed call
    qint64 empty = 0;           // direct, no message yet
    qint64 deletedPeer = 0;     // direct with a deleted account
    qint64 blockedByMe = 0;
    qint64 blockedByThem = 0;
    qint64 group = 0;          // group, I am a member; a group call event
    qint64 groupOwned = 0;     // group I own
    qint64 adminsOnly = 0;     // group where only admins write, I am a member
    qint64 channelReader = 0;  // channel, I am a member
    qint64 channelAdmin = 0;   // channel, I am its admin
    qint64 left = 0;           // a group I left
    qint64 history = 0;        // direct with a long history (historySize messages)
};

// Seeds `userId`'s rooms; the history room gets `historySize` messages in bulk.
RoomStatesSeed seedRoomStates(AuthControls& auth, ChatControls& chats, qint64 userId,
                              int historySize = 100'000);

// `count` text messages appended straight to the room, no frames pushed, alternating
// between `senders`, one minute apart ending now: a long history in well under a second.
void seedHistory(ChatControls& chats, qint64 roomId, const std::vector<qint64>& senders, int count);

// A "call" system message in the room: {"id","kind","endReason","durationS"} plus "group"
// and "people" for group calls, as the call's end leaves it.
const ChatMessageRecord& seedCallEvent(ChatControls& chats, qint64 roomId, qint64 actor,
                                       const Json& call);

}  // namespace orbelin::devserver
