#pragma once

#include "features/calls/records/call_record.h"
#include "features/chats/data/records/chat_room.h"

#include <functional>
#include <optional>
#include <vector>

namespace orbelin::calls {

// The other party of a direct room among the signed-in user's loaded rooms.
class RoomPeerLookup {
public:
    using Rooms = std::function<std::vector<chats::ChatRoom>()>;

    RoomPeerLookup() = default;
    explicit RoomPeerLookup(Rooms rooms) : rooms_(std::move(rooms)) {}

    // None without such a room, or when its peer is somebody else (group rooms have none).
    std::optional<CallPeer> peerOf(qint64 roomId, qint64 userId) const;

private:
    Rooms rooms_;
};

}  // namespace orbelin::calls
