// Rooms, their members and presence, and the state's rows: read back at start, written
// on every change.
#include "devserver/chat/chat_state.h"

#include "devserver/chat/chat_rows.h"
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

namespace {

// The next number after a "<prefix><n>" id, so ids of an earlier run are never handed out
// again.
qint64 nextNumber(const QString& id, qsizetype prefix, qint64 next) {
    bool ok = false;
    const qint64 n = id.mid(prefix).toLongLong(&ok);
    return ok ? std::max(next, n + 1) : next;
}

}  // namespace

ChatState::ChatState(const ServerClock& clock, UserStore& users, Database& db)
    : clock_(clock), users_(users), db_(db), rows_(std::make_unique<ChatRows>(db)), blocks_(db) {
    load();
}

ChatState::~ChatState() = default;

void ChatState::load() {
    for (ChatRoomRecord& room : rows_->loadRooms()) {
        nextRoomId_ = std::max(nextRoomId_, room.id + 1);
        if (room.kind == QLatin1String("DIRECT") && room.members.size() == 2) {
            directs_[std::minmax(room.members[0].userId, room.members[1].userId)] = room.id;
        }
        for (int index = 0; index < static_cast<int>(room.messages.size()); ++index) {
            const ChatMessageRecord& m = room.messages[index];
            nextMessageId_ = nextNumber(m.id, 1, nextMessageId_);
            messageIndex_.insert(m.id, {room.id, index});
            clientIds_[{room.id, m.clientId}] = m.id;
            // Stored in creation order, so each timeline stays sorted by seq.
            if (m.threadRootId) {
                room.threads[*m.threadRootId].push_back(index);
            } else {
                room.main.push_back(index);
            }
        }
        const qint64 id = room.id;
        rooms_.emplace(id, std::move(room));
    }
    for (ChatMediaRecord& media : rows_->loadMedia()) {
        nextMediaId_ = nextNumber(media.id, 2, nextMediaId_);
        mediaByTokenHash_.insert(media.uploadTokenHash, media.id);
        const QString id = media.id;
        media_.emplace(id, std::move(media));
    }
    lastSeen_ = rows_->loadLastSeen();
}

int ChatState::positionOf(const ChatRoomRecord& room, qint64 userId) const {
    for (int i = 0; i < static_cast<int>(room.members.size()); ++i) {
        if (room.members[i].userId == userId) {
            return i;
        }
    }
    throw std::out_of_range("no member " + std::to_string(userId));
}

void ChatState::saveRoom(const ChatRoomRecord& room) {
    rows_->saveRoom(room);
    for (int i = 0; i < static_cast<int>(room.members.size()); ++i) {
        rows_->saveMember(room.id, i, room.members[i]);
    }
}

void ChatState::saveMember(const ChatRoomRecord& room, qint64 userId) {
    const int position = positionOf(room, userId);
    rows_->saveMember(room.id, position, room.members[position]);
}

void ChatState::saveMessage(const ChatMessageRecord& message) {
    rows_->saveMessage(message, messageIndex_.value(message.id).second);
}

void ChatState::saveMedia(const ChatMediaRecord& media) {
    rows_->saveMedia(media);
}

QString ChatState::now() const {
    return clock_.nowIso();
}

void ChatState::forgetChats() {
    rows_->forgetChats();
    rooms_.clear();
    directs_.clear();
    clientIds_.clear();
    messageIndex_.clear();
    media_.clear();
    mediaByTokenHash_.clear();
    blocks_.clear();
    nextRoomId_ = 1;
    nextMessageId_ = 1;
    nextMediaId_ = 1;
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
    saveRoom(rooms_.emplace(id, std::move(room)).first->second);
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
    saveRoom(rooms_.emplace(id, std::move(room)).first->second);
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

std::optional<qint64> ChatState::directRoom(qint64 a, qint64 b) const {
    const auto it = directs_.find(std::minmax(a, b));
    return it == directs_.end() ? std::nullopt : std::optional<qint64>(it->second);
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
        rows_->saveLastSeen(userId, lastSeen_[userId]);
    }
}

}  // namespace orbelin::devserver
