// Rooms, their members and presence.
#include "devserver/chat/chat_state.h"

#include "devserver/state/server_clock.h"
#include "devserver/state/users.h"

#include <algorithm>

namespace orbelin::devserver {

ChatMemberRecord* ChatRoomRecord::member(qint64 userId) {
    for (ChatMemberRecord& m : members) {
        if (m.userId == userId) {
            return &m;
        }
    }
    return nullptr;
}

const ChatMemberRecord* ChatRoomRecord::member(qint64 userId) const {
    return const_cast<ChatRoomRecord*>(this)->member(userId);
}

bool ChatRoomRecord::isActiveMember(qint64 userId) const {
    const ChatMemberRecord* m = member(userId);
    return m && !m->left;
}

QString ChatState::now() const {
    return clock_.nowIso();
}

qint64 ChatState::openDirect(qint64 userId, qint64 peerId) {
    if (peerId == userId) {
        throw ChatRefusal(400, "INVALID_REQUEST");
    }
    // Nobody opens a chat with a deleted account, not even the one that exists.
    if (const auto peer = users_.find(peerId); !peer || peer->deleted) {
        throw ChatRefusal(404, "USER_NOT_FOUND");
    }
    const auto key = std::minmax(userId, peerId);
    if (const auto it = directs_.find(key); it != directs_.end()) {
        return it->second;
    }
    ChatRoomRecord room;
    room.id = nextRoomId_++;
    room.members.push_back({userId});
    room.members.push_back({peerId});
    directs_[key] = room.id;
    const qint64 id = room.id;
    rooms_.emplace(id, std::move(room));
    return id;
}

qint64 ChatState::createRoom(const QString& kind, const QString& name, qint64 ownerId,
                             const std::vector<qint64>& members) {
    ChatRoomRecord room;
    room.id = nextRoomId_++;
    room.kind = kind;
    room.name = name;
    ChatMemberRecord owner{ownerId};
    owner.role = QStringLiteral("OWNER");
    room.members.push_back(owner);
    for (const qint64 userId : members) {
        if (userId != ownerId) {
            room.members.push_back({userId});
        }
    }
    const qint64 id = room.id;
    rooms_.emplace(id, std::move(room));
    return id;
}

ChatRoomRecord* ChatState::room(qint64 roomId) {
    const auto it = rooms_.find(roomId);
    return it == rooms_.end() ? nullptr : &it->second;
}

ChatRoomRecord& ChatState::roomOf(qint64 roomId, qint64 userId) {
    ChatRoomRecord* found = room(roomId);
    // Another person's room is reported exactly like a missing one.
    if (!found || !found->member(userId)) {
        throw ChatRefusal(404, "CHAT_NOT_FOUND");
    }
    return *found;
}

std::vector<qint64> ChatState::roomsOf(qint64 userId) const {
    std::vector<qint64> out;
    for (const auto& [id, room] : rooms_) {
        if (room.member(userId)) {
            out.push_back(id);
        }
    }
    return out;
}

void ChatState::setOnline(qint64 userId, bool online) {
    int& count = online_[userId];
    count = std::max(0, count + (online ? 1 : -1));
    if (count == 0) {
        lastSeen_[userId] = now();
    }
}

}  // namespace orbelin::devserver
