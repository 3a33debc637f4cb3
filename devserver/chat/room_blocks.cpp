/*
 * Tests whether a block closes a direct room, and turns that answer into a refusal.
 */
#include "devserver/chat/room_blocks.h"

namespace orbelin::devserver {

bool isBlockedDirect(const ChatBlocks& blocks, const ChatRoomRecord& room) {
    // The size check must stay first, since it guards both member accesses.
    return room.kind == QLatin1String("DIRECT") && room.members.size() == 2 &&
           blocks.between(room.members[0].userId, room.members[1].userId);
}

void refuseIfBlocked(const ChatBlocks& blocks, const ChatRoomRecord& room) {
    if (isBlockedDirect(blocks, room)) {
        throw ChatRefusal(403, "BLOCKED");
    }
}

}  // namespace orbelin::devserver
