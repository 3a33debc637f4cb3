#pragma once

#include "features/chats/data/records/chat_room.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace orbelin::chats {

// Where one follower of the room list stands: the list it read and the last change of that
// list it has seen. A default cursor has seen nothing: its next read is whole.
struct RoomListCursor {
    std::uint64_t list = 0;
    std::uint64_t stamp = 0;
    friend bool operator==(const RoomListCursor&, const RoomListCursor&) = default;
};

// The room list as the changes since a cursor, or whole when those cannot be told (or would
// cost more than the list). A room named here (changed, new or gone) may have changed again
// after the cursor's follower read it: a patch applies to any list read at or after `from`.
struct RoomListPatch {
    bool whole = true;
    std::vector<ChatRoom> rooms;  // whole: the list; else the changed and new rooms, in order
    std::vector<size_t> places;   // not whole: where each of `rooms` stands in the list
    std::vector<qint64> removed;  // not whole: rooms that left the list since `from`
    size_t size = 0;              // rooms in the list
    RoomListCursor from;          // not whole: the cursor it was read from
    RoomListCursor to;            // the cursor after it
};

// Told of each room a patch changes: `before` null for a room new to the list, `after` null
// for one that leaves it.
using RoomPatchWatcher = std::function<void(const ChatRoom* before, const ChatRoom* after)>;

// Applies a partial patch to `rooms`, a list that holds every room the patch does not name in
// the patch's order. Only the rooms between the first and the last place that changes move.
// False, with `rooms` as it was, when the result would not be the list the patch describes
// (its size differs): the caller reads the list whole.
bool applyRoomListPatch(std::vector<ChatRoom>& rooms, RoomListPatch patch,
                        const RoomPatchWatcher& watch = {});

}  // namespace orbelin::chats
