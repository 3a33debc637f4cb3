#pragma once

#include "features/chats/data/records/room_parts.h"

#include <QtCore/QtGlobal>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orbelin::chats {

// The members of a room: a list of RoomMember. The room list hands them out as the stored
// JSON text, read on first use: the chats list needs them only for the rows it shows, and
// reading every group's members was most of a first room list. Copies share that text and
// its reading, which happens once, on whichever thread asks first.
class RoomMembers {
public:
    using List = std::vector<RoomMember>;

    RoomMembers() = default;
    RoomMembers(List list) : list_(std::move(list)) {}  // NOLINT(google-explicit-constructor)
    RoomMembers(std::initializer_list<RoomMember> list) : list_(list) {}

    // A members column's text, read on first use. Only a text shaped like a JSON array of
    // objects is kept so (see hasListShape): anything else is read at once by the caller,
    // with its errors. A kept text that still fails to read gives no members, logged.
    static RoomMembers fromStoredText(std::string_view text, qint64 roomId);
    // '[' objects separated by ',' ']', with whitespace around: no full JSON check.
    static bool hasListShape(std::string_view text);

    const List& list() const;
    // The list to change: read first, and no longer shared with any copy.
    List& edit();

    bool empty() const { return list().empty(); }
    std::size_t size() const { return list().size(); }
    List::const_iterator begin() const { return list().begin(); }
    List::const_iterator end() const { return list().end(); }
    List::iterator begin() { return edit().begin(); }
    List::iterator end() { return edit().end(); }
    const RoomMember& operator[](std::size_t i) const { return list()[i]; }
    RoomMember& operator[](std::size_t i) { return edit()[i]; }
    void push_back(RoomMember member) { edit().push_back(std::move(member)); }
    void clear();

    // The kept column text, read or not; none for a list made here or read at once.
    std::optional<std::string_view> storedText() const;
    // Both hold the same stored text (and so the same members).
    bool sameStoredText(const RoomMembers& other) const;

    friend bool operator==(const RoomMembers& a, const RoomMembers& b);

private:
    struct Stored;
    std::shared_ptr<Stored> stored_;  // when set, list_ is unused
    List list_;
};

}  // namespace orbelin::chats
