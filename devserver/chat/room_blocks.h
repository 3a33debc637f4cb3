#pragma once

#include "devserver/chat/chat_blocks.h"
#include "devserver/chat/chat_state.h"

namespace orbelin::devserver {

// A direct room whose two members have a block between them, in either direction.
bool isBlockedDirect(const ChatBlocks& blocks, const ChatRoomRecord& room);

// Nothing new goes into such a room from either side (messages, edits, reactions, votes,
// pins, calls): ChatRefusal 403 BLOCKED.
void refuseIfBlocked(const ChatBlocks& blocks, const ChatRoomRecord& room);

}  // namespace orbelin::devserver
