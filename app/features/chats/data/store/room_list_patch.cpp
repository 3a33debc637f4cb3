#include "features/chats/data/store/room_list_patch.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace orbelin::chats {

bool applyRoomListPatch(std::vector<ChatRoom>& rooms, RoomListPatch patch,
                        const RoomPatchWatcher& watch) {
    if (patch.whole || patch.places.size() != patch.rooms.size()) {
        return false;
    }
    for (size_t i = 0; i < patch.places.size(); ++i) {
        if (patch.places[i] >= patch.size || (i > 0 && patch.places[i] <= patch.places[i - 1])) {
            return false;
        }
    }
    // The rooms the patch names: their index in patch.rooms, or -1 for a room gone. A room
    // gone and back since `from` is among the changed.
    constexpr std::ptrdiff_t kGone = -1;
    std::unordered_map<qint64, std::ptrdiff_t> named;
    named.reserve(patch.rooms.size() + patch.removed.size());
    for (size_t i = 0; i < patch.rooms.size(); ++i) {
        named.emplace(patch.rooms[i].id, static_cast<std::ptrdiff_t>(i));
    }
    for (const qint64 id : patch.removed) {
        named.emplace(id, kGone);
    }
    // Where the named rooms stand now, ascending; a busy room is near the top, so the scan
    // mostly stops early.
    std::vector<size_t> found;
    size_t left = named.size();
    for (size_t i = 0; i < rooms.size() && left > 0; ++i) {
        if (named.contains(rooms[i].id)) {
            found.push_back(i);
            --left;
        }
    }
    if (rooms.size() - found.size() + patch.rooms.size() != patch.size) {
        return false;
    }
    if (found.empty() && patch.rooms.empty()) {
        return true;
    }
    if (watch) {
        std::vector<bool> known(patch.rooms.size(), false);
        for (const size_t at : found) {
            const std::ptrdiff_t in = named.at(rooms[at].id);
            if (in == kGone) {
                watch(&rooms[at], nullptr);
            } else {
                known[static_cast<size_t>(in)] = true;
                watch(&rooms[at], &patch.rooms[static_cast<size_t>(in)]);
            }
        }
        for (size_t i = 0; i < patch.rooms.size(); ++i) {
            if (!known[i]) {
                watch(nullptr, &patch.rooms[i]);
            }
        }
    }
    // Rooms before the first change keep their places. When the size stays, so do the rooms
    // after the last one; otherwise everything after the first change moves.
    size_t lo = patch.size;
    size_t hi = 0;
    if (!found.empty()) {
        lo = found.front();
        hi = found.back();
    }
    if (!patch.places.empty()) {
        lo = std::min(lo, patch.places.front());
        hi = std::max(hi, patch.places.back());
    }
    const bool sameSize = rooms.size() == patch.size;
    const size_t oldEnd = sameSize ? hi + 1 : rooms.size();
    const size_t newEnd = sameSize ? hi + 1 : patch.size;
    std::vector<ChatRoom> old(std::make_move_iterator(rooms.begin() + static_cast<long>(lo)),
                              std::make_move_iterator(rooms.begin() + static_cast<long>(oldEnd)));
    std::vector<ChatRoom> fresh;
    fresh.reserve(newEnd - lo);
    size_t next = 0;
    size_t changed = 0;
    for (size_t place = lo; place < newEnd; ++place) {
        if (changed < patch.places.size() && patch.places[changed] == place) {
            fresh.push_back(std::move(patch.rooms[changed++]));
            continue;
        }
        // The counts above make one unnamed room left here for every place not changed.
        while (named.contains(old[next].id)) {
            ++next;
        }
        fresh.push_back(std::move(old[next++]));
    }
    if (sameSize) {
        std::move(fresh.begin(), fresh.end(), rooms.begin() + static_cast<long>(lo));
    } else {
        rooms.erase(rooms.begin() + static_cast<long>(lo), rooms.end());
        rooms.insert(rooms.end(), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
    }
    return true;
}

}  // namespace orbelin::chats
