/*
 * Finds the call peer by asking the rooms source anew on each lookup and copying the peer of the
 * room where both ids match. A default-built lookup has no source and gives none.
 */
#include "features/calls/room_peer_lookup.h"

namespace orbelin::calls {

std::optional<CallPeer> RoomPeerLookup::peerOf(qint64 roomId, qint64 userId) const {
    if (!rooms_) {
        return std::nullopt;
    }
    for (const chats::ChatRoom& room : rooms_()) {
        if (room.id != roomId || !room.peer || room.peer->id != userId) {
            continue;
        }
        CallPeer peer;
        peer.id = room.peer->id;
        peer.displayName = room.peer->displayName;
        if (room.peer->avatar) {
            peer.avatarUrl = room.peer->avatar->url;
        }
        peer.deleted = room.peer->deleted;
        return peer;
    }
    return std::nullopt;
}

}  // namespace orbelin::calls
