/*
 * Answers questions about a room's mute state and its members without changing the room.
 */
#include "features/chats/data/records/chat_room.h"

namespace orbelin::chats {

bool ChatRoom::isMuted(core::Timestamp now) const {
    if (!mutedUntil) {
        return false;
    }
    // Tested before parsing, because this word is not an ISO time.
    if (*mutedUntil == QLatin1String("forever")) {
        return true;
    }
    const std::optional<core::Timestamp> until = core::Timestamp::parseIso(*mutedUntil);
    return until && *until > now;
}

// Also finds members who have left. The pointer leads into the room's own list and must not
// outlive it.
const RoomMember* ChatRoom::memberById(qint64 userId) const {
    for (const RoomMember& member : members) {
        if (member.id == userId) {
            return &member;
        }
    }
    return nullptr;
}

std::vector<RoomMember> ChatRoom::activeMembers() const {
    std::vector<RoomMember> active;
    for (const RoomMember& member : members) {
        if (!member.left) {
            active.push_back(member);
        }
    }
    return active;
}

}  // namespace orbelin::chats
