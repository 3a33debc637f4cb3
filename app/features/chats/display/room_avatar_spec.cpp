/*
 * Decides what a room's avatar shows by testing for a live bot peer first, then for a room without
 * a direct peer, and last taking the peer itself.
 */
#include "features/chats/display/room_avatar_spec.h"

#include "features/chats/display/room_names.h"

namespace orbelin::chats {

RoomAvatarSpec roomAvatarSpec(const core::AppLocalizations& texts, const ChatRoom& room,
                              bool online) {
    if (room.kind == ChatKind::direct && room.peer && room.peer->bot && !room.peer->deleted) {
        RoomAvatarSpec spec;
        spec.assistant = true;
        spec.seed = room.peer->id;
        return spec;
    }
    if (room.kind != ChatKind::direct || !room.peer) {
        // The online argument is dropped here, so a group shows no dot.
        return RoomAvatarSpec{false, room.id, roomTitle(texts, room), room.avatar, false};
    }
    const PeerUser& peer = *room.peer;
    // Without this test the title would supply the initials of "Deleted user".
    return RoomAvatarSpec{false, peer.id, peer.deleted ? QString() : roomTitle(texts, room),
                          peer.avatar, online};
}

}  // namespace orbelin::chats
