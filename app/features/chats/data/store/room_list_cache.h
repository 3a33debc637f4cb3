#pragma once

// Private to the store: what the room list keeps between calls, and the account of the rows
// written since, so a list reads again only the rooms that may have changed.
#include "core/db/database.h"
#include "core/db/statement.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/room_list_patch.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orbelin::chats::store {

// The rooms rows that statements on the writer's connection wrote, from SQLite's pre-update
// hook (statements that were rolled back count too, which only costs a read). The writer's
// room list and those of its readers follow it. Messages rows are not followed: what they
// decide, whether a room holds unsent rows, each list reads from the status index.
class RoomChanges {
public:
    // What one list has not seen yet.
    struct Pending {
        std::unordered_set<qint64> rooms;
        bool everything = true;  // read every row: nothing is known yet, or too much
    };

    // Starts watching the writer's connection; the connection must outlive detach().
    static std::shared_ptr<RoomChanges> watch(core::db::Database& writer);
    ~RoomChanges();
    RoomChanges(const RoomChanges&) = delete;
    RoomChanges& operator=(const RoomChanges&) = delete;

    std::shared_ptr<Pending> follow();
    // Hands `pending`'s changes over, leaving it empty.
    Pending take(Pending& pending);
    // Marks everything changed for `pending` (its list could not trust what it read).
    void forget(Pending& pending);
    // The writer's connection, when it is still open and this is the thread it was opened
    // on (followers on other threads never touch it).
    core::db::Database* writerHere() const;
    // Whether the hook sees every rooms row the writer writes, with its id.
    bool followsRooms() const { return idIsRowid_; }
    // The writer closes: every follower reads everything from now on.
    void detach();
    // Looks at the rooms table again when the writer's schema is no longer the one it was
    // looked at with (a list after such a change reads everything anyway).
    void useSchema(std::int64_t schemaVersion);

private:
    explicit RoomChanges(core::db::Database& writer);
    void readSchema();
    void record(const core::db::RowChange& row);
    void touched(qint64 roomId);

    mutable std::mutex mutex_;
    core::db::Database* writer_;
    core::db::Database::ObserverId observer_ = 0;
    std::thread::id thread_;
    std::int64_t schema_ = -1;
    // rooms.id is the rowid, so a row's id comes with the hook (which never sees the rows
    // of a table without rowids).
    bool idIsRowid_ = false;
    std::vector<std::weak_ptr<Pending>> followers_;
    std::optional<qint64> lastTouched_;  // already in every follower's set
};

// A room of the last room list with the stored row it was decoded from.
struct ListedRoom {
    std::string row;  // every column: a type byte, then its value
    ChatRoom room;
    // The sort columns, read in place from `row`.
    core::db::Statement::Raw pinnedAt;
    core::db::Statement::Raw updatedAt;
    std::uint64_t seen = 0;
    bool moved = false;         // read again in this list: its old place in `order` goes
    std::uint64_t changed = 0;  // the list's stamp when `room` was last decoded
};

// The rooms of the last room list: a row whose bytes did not change is not decoded again,
// so its JSON columns are parsed once; with the writer's account of what it wrote, only the
// rooms written since are read at all.
struct RoomList {
    std::unordered_map<qint64, ListedRoom> rooms;
    std::vector<ListedRoom*> order;  // the last list, in its order
    std::uint64_t generation = 0;
    std::unordered_set<qint64> unreadable;  // logged once each
    std::shared_ptr<RoomChanges> changes;
    std::shared_ptr<RoomChanges::Pending> pending;  // from the first list on
    // The writer's data version and this connection's schema version at the last list: a
    // commit by any other connection, or a schema change, means reading everything.
    std::int64_t writerDataVersion = -1;
    std::int64_t schemaVersion = -1;
    // The rooms that held unsent rows at the last list, ascending.
    std::optional<std::vector<qint64>> unsentRooms;
    // For patches (RoomListPatch): this list among every list of the process, the stamp of
    // its last change, and the rooms that left it since `removalsFrom`.
    const std::uint64_t id = nextId();
    std::uint64_t stamp = 0;
    struct Removal {
        std::uint64_t stamp;
        qint64 roomId;
    };
    std::deque<Removal> removals;
    std::uint64_t removalsFrom = 0;

    // A room leaves the list (its entry is erased by the caller).
    void removed(qint64 roomId);
    // The changes since `since`, from the list as it is now.
    RoomListPatch patchSince(const RoomListCursor& since) const;
    static std::uint64_t nextId();

    // Every listed row, compared with what was kept.
    void readAll(core::db::Database& db);
    // Only the rows of `changed`; the other rooms keep their places.
    void readAgain(core::db::Database& db, const std::unordered_set<qint64>& changed);
};

}  // namespace orbelin::chats::store

namespace orbelin::chats {

struct ChatStore::RoomListCache : store::RoomList {};

}  // namespace orbelin::chats
