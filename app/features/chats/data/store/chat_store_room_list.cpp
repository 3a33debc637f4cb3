// The room list: rooms kept between lists, read again only where the writer wrote.
#include "core/base/log.h"
#include "core/db/database.h"
#include "core/db/db_error.h"
#include "core/db/page_prefetch.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/chat_store_binders.h"
#include "features/chats/data/store/room_list_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

namespace orbelin::chats {

namespace store {

std::shared_ptr<RoomChanges> RoomChanges::watch(core::db::Database& writer) {
    std::shared_ptr<RoomChanges> changes(new RoomChanges(writer));
    // The hook holds a plain pointer: detach() removes it before the object can go.
    RoomChanges* self = changes.get();
    changes->observer_ =
        writer.addRowChangeObserver([self](const core::db::RowChange& row) { self->record(row); });
    return changes;
}

RoomChanges::RoomChanges(core::db::Database& writer)
    : writer_(&writer), thread_(std::this_thread::get_id()) {
    readSchema();
}

void RoomChanges::readSchema() {
    // One primary key, an INTEGER id: the rowid itself.
    core::db::Statement key = writer_->prepare(
        "SELECT sum(pk > 0), max(name = 'id' AND pk = 1 AND upper(type) = 'INTEGER') FROM "
        "pragma_table_info('rooms')");
    core::db::Statement rowids = writer_->prepare(
        "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = 'rooms'");
    idIsRowid_ = key.step() && key.optInt64(0) == 1 && key.optInt64(1) == 1 && rowids.step() &&
                 rowids.int64(0) == 0;
    core::db::Statement schema = writer_->prepare("PRAGMA schema_version");
    schema_ = schema.step() ? schema.int64(0) : -1;
}

void RoomChanges::useSchema(std::int64_t schemaVersion) {
    if (schemaVersion != schema_) {
        readSchema();
    }
}

void RoomChanges::record(const core::db::RowChange& row) {
    if (row.table() != "rooms") {
        return;
    }
    touched(row.rowid());
    if (row.kind() == core::db::RowChange::Kind::update) {
        touched(row.rowidBefore());  // an id that changed
    }
}

RoomChanges::~RoomChanges() {
    detach();
}

std::shared_ptr<RoomChanges::Pending> RoomChanges::follow() {
    auto pending = std::make_shared<Pending>();
    const std::lock_guard lock(mutex_);
    std::erase_if(followers_, [](const std::weak_ptr<Pending>& f) { return f.expired(); });
    followers_.push_back(pending);
    return pending;
}

RoomChanges::Pending RoomChanges::take(Pending& pending) {
    const std::lock_guard lock(mutex_);
    Pending out;
    out.rooms.swap(pending.rooms);
    out.everything = pending.everything;
    pending.everything = !writer_;
    lastTouched_.reset();  // the next write of that room counts again
    return out;
}

void RoomChanges::forget(Pending& pending) {
    const std::lock_guard lock(mutex_);
    pending.everything = true;
}

core::db::Database* RoomChanges::writerHere() const {
    const std::lock_guard lock(mutex_);
    if (!writer_ || std::this_thread::get_id() != thread_ || !writer_->isOpen()) {
        return nullptr;
    }
    return writer_;
}

void RoomChanges::detach() {
    const std::lock_guard lock(mutex_);
    if (!writer_) {
        return;
    }
    if (writer_->isOpen()) {
        writer_->removeRowChangeObserver(observer_);
    }
    writer_ = nullptr;
    for (const auto& follower : followers_) {
        if (auto pending = follower.lock()) {
            pending->everything = true;
        }
    }
}

void RoomChanges::touched(qint64 roomId) {
    const std::lock_guard lock(mutex_);
    if (lastTouched_ == roomId) {
        return;
    }
    lastTouched_ = roomId;
    for (const auto& follower : followers_) {
        if (auto pending = follower.lock()) {
            if (!pending->everything) {
                pending->rooms.insert(roomId);
            }
        }
    }
}

}  // namespace store

namespace {

using core::db::ColumnType;
using core::db::Statement;
using store::ListedRoom;

// Which rooms the list holds: not hidden, with a last message or an unsent row (two
// probes of the partial status index, not a scan of the room).
#define ORBELIN_LISTED_ROOM                                                                   \
    "r.hidden = 0 AND (r.last_message IS NOT NULL OR EXISTS (SELECT 1 FROM messages m WHERE " \
    "(m.status = 'pending' OR m.status = 'failed') AND m.room_id = r.id))"
constexpr std::string_view kEveryListedRoom = "SELECT * FROM rooms r WHERE " ORBELIN_LISTED_ROOM;
constexpr std::string_view kListedRoom =
    "SELECT * FROM rooms r WHERE r.id = ? AND " ORBELIN_LISTED_ROOM;
#undef ORBELIN_LISTED_ROOM

// What appendColumn adds for `raw`.
size_t columnSize(const Statement::Raw& raw) {
    switch (raw.type) {
        case ColumnType::integer:
            return 1 + sizeof raw.integer;
        case ColumnType::real:
            return 1 + sizeof raw.real;
        case ColumnType::text:
        case ColumnType::blob:
            return 1 + sizeof(std::uint32_t) + raw.bytes.size();
        case ColumnType::null:
            break;
    }
    return 1;
}

void appendColumn(std::string& out, const Statement::Raw& raw) {
    out.push_back(static_cast<char>(raw.type));
    switch (raw.type) {
        case ColumnType::integer:
            out.append(reinterpret_cast<const char*>(&raw.integer), sizeof raw.integer);
            break;
        case ColumnType::real:
            out.append(reinterpret_cast<const char*>(&raw.real), sizeof raw.real);
            break;
        case ColumnType::text:
        case ColumnType::blob: {
            const auto size = static_cast<std::uint32_t>(raw.bytes.size());
            out.append(reinterpret_cast<const char*>(&size), sizeof size);
            out.append(raw.bytes);
            break;
        }
        case ColumnType::null:
            break;
    }
}

Statement::Raw columnAt(const std::string& row, size_t offset) {
    Statement::Raw raw;
    raw.type = static_cast<ColumnType>(row[offset]);
    const char* value = row.data() + offset + 1;
    switch (raw.type) {
        case ColumnType::integer:
            std::memcpy(&raw.integer, value, sizeof raw.integer);
            break;
        case ColumnType::real:
            std::memcpy(&raw.real, value, sizeof raw.real);
            break;
        case ColumnType::text:
        case ColumnType::blob: {
            std::uint32_t size = 0;
            std::memcpy(&size, value, sizeof size);
            raw.bytes = std::string_view(value + sizeof size, size);
            break;
        }
        case ColumnType::null:
            break;
    }
    return raw;
}

// SQLite's order of two values under the BINARY collation: NULL, numbers, texts, blobs.
int compareValues(const Statement::Raw& a, const Statement::Raw& b) {
    const auto rank = [](ColumnType t) {
        switch (t) {
            case ColumnType::null:
                return 0;
            case ColumnType::integer:
            case ColumnType::real:
                return 1;
            case ColumnType::text:
                return 2;
            case ColumnType::blob:
                break;
        }
        return 3;
    };
    const int ra = rank(a.type);
    const int rb = rank(b.type);
    if (ra != rb) {
        return ra < rb ? -1 : 1;
    }
    if (ra == 0) {
        return 0;
    }
    if (ra == 1) {
        if (a.type == ColumnType::integer && b.type == ColumnType::integer) {
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        }
        const long double x = a.type == ColumnType::integer ? a.integer : a.real;
        const long double y = b.type == ColumnType::integer ? b.integer : b.real;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = a.bytes.compare(b.bytes);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Compares a stored column with the one the statement holds now.
bool sameColumn(const std::string& row, size_t* offset, const Statement::Raw& now) {
    if (*offset >= row.size() || static_cast<ColumnType>(row[*offset]) != now.type) {
        return false;
    }
    const Statement::Raw stored = columnAt(row, *offset);
    *offset += 1;
    switch (now.type) {
        case ColumnType::integer:
            *offset += sizeof now.integer;
            return stored.integer == now.integer;
        case ColumnType::real:
            *offset += sizeof now.real;
            return std::memcmp(&stored.real, &now.real, sizeof now.real) == 0;
        case ColumnType::text:
        case ColumnType::blob:
            *offset += sizeof(std::uint32_t) + stored.bytes.size();
            return stored.bytes == now.bytes;
        case ColumnType::null:
            break;
    }
    return true;
}

// Stands for the members column in a kept row when the room holds its text itself.
constexpr char kKeptMembers = 0x7f;

bool sameMembers(const ListedRoom& entry, size_t* offset, const Statement::Raw& now) {
    if (*offset < entry.row.size() && entry.row[*offset] == kKeptMembers) {
        *offset += 1;
        const std::optional<std::string_view> kept = entry.room.members.storedText();
        return now.type == ColumnType::text && kept && *kept == now.bytes;
    }
    return sameColumn(entry.row, offset, now);
}

// ORDER BY pinned_at IS NULL, pinned_at DESC, updated_at DESC, id DESC.
bool listedBefore(const ListedRoom* a, const ListedRoom* b) {
    const bool na = a->pinnedAt.type == ColumnType::null;
    const bool nb = b->pinnedAt.type == ColumnType::null;
    if (na != nb) {
        return nb;
    }
    if (!na) {
        if (const int c = compareValues(a->pinnedAt, b->pinnedAt); c != 0) {
            return c > 0;
        }
    }
    // Times as texts, nearly always: compared as bytes right away.
    const int c = a->updatedAt.type == ColumnType::text && b->updatedAt.type == ColumnType::text
                      ? a->updatedAt.bytes.compare(b->updatedAt.bytes)
                      : compareValues(a->updatedAt, b->updatedAt);
    if (c != 0) {
        return c > 0;
    }
    return a->room.id > b->room.id;
}

// The columns of a statement's current row, each read once: compared with the kept row,
// decoded and kept from here.
class RawRow final : public RowSource {
public:
    explicit RawRow(const Statement& statement) : statement_(statement) {
        const int count = statement.columnCount();
        for (int i = 0; i < count; ++i) {
            names_.push_back(statement.columnName(i));
        }
        raws_.resize(names_.size());
    }
    void read() {
        for (size_t c = 0; c < raws_.size(); ++c) {
            raws_[c] = statement_.raw(static_cast<int>(c));
        }
    }
    const Statement::Raw& raw(int c) const { return raws_[static_cast<size_t>(c)]; }
    int columnCount() const override { return static_cast<int>(names_.size()); }
    std::string_view columnName(int position) const override {
        return names_[static_cast<size_t>(position)];
    }
    ColumnRef column(int position) const override { return store::columnRefOf(raw(position)); }

private:
    const Statement& statement_;
    std::vector<std::string> names_;
    std::vector<Statement::Raw> raws_;
};

// Reads the rows of one rooms statement into the cache, decoding only rows whose bytes
// changed since they were kept.
class RowAbsorber {
public:
    RowAbsorber(Statement& statement, store::RoomList& cache)
        : statement_(statement)
        , row_(statement)
        , decoder_(row_, RoomRowDecoder::Members::later)
        , cache_(cache)
        , columns_(statement.columnCount())
        , idColumn_(statement.columnIndex("id"))
        , pinnedColumn_(statement.columnIndex("pinned_at"))
        , updatedColumn_(statement.columnIndex("updated_at"))
        , membersColumn_(statement.columnIndex("members")) {}

    // The statement's current row; null when it cannot be read (left out of the list).
    ListedRoom* absorb() {
        row_.read();
        const qint64 roomId = statement_.int64(idColumn_);
        ListedRoom& entry = cache_.rooms[roomId];
        bool same = entry.seen != 0;
        size_t offset = 0;
        for (int c = 0; same && c < columns_; ++c) {
            same = c == membersColumn_ ? sameMembers(entry, &offset, row_.raw(c))
                                       : sameColumn(entry.row, &offset, row_.raw(c));
        }
        if (!same || offset != entry.row.size()) {
            entry.seen = 0;  // until decoded: a failed decode leaves no entry to trust
            try {
                ChatRoom room = decoder_.decode();
                // Unchanged members keep the reading the screens may have done already.
                if (room.members.sameStoredText(entry.room.members)) {
                    room.members = entry.room.members;
                }
                entry.room = std::move(room);
                entry.changed = ++cache_.stamp;
            } catch (const std::exception& error) {
                // One unreadable room is left out; the others still list.
                cache_.removed(roomId);
                cache_.rooms.erase(roomId);
                if (cache_.unreadable.insert(roomId).second) {
                    core::logFailure(lcStore, QStringLiteral("chat room %1 not listed").arg(roomId),
                                     error);
                }
                return nullptr;
            }
            // The kept members text is the copy of that column.
            const bool keptMembers = entry.room.members.storedText().has_value();
            size_t size = 0;
            for (int c = 0; c < columns_; ++c) {
                size += c == membersColumn_ && keptMembers ? 1 : columnSize(row_.raw(c));
            }
            // Written in place: one allocation the size of the row, or none when it fits.
            std::string& bytes = entry.row;
            bytes.clear();
            bytes.reserve(size);
            size_t pinnedAt = 0;
            size_t updatedAt = 0;
            for (int c = 0; c < columns_; ++c) {
                if (c == pinnedColumn_) {
                    pinnedAt = bytes.size();
                } else if (c == updatedColumn_) {
                    updatedAt = bytes.size();
                }
                if (c == membersColumn_ && keptMembers) {
                    bytes.push_back(kKeptMembers);
                } else {
                    appendColumn(bytes, row_.raw(c));
                }
            }
            entry.pinnedAt = columnAt(entry.row, pinnedAt);
            entry.updatedAt = columnAt(entry.row, updatedAt);
        }
        entry.seen = cache_.generation;
        entry.moved = false;
        return &entry;
    }

private:
    Statement& statement_;
    RawRow row_;
    const RoomRowDecoder decoder_;
    store::RoomList& cache_;
    const int columns_;
    const int idColumn_;
    const int pinnedColumn_;
    const int updatedColumn_;
    const int membersColumn_;
};

std::int64_t pragmaValue(core::db::Database& db, std::string_view sql) {
    auto statement = db.cached(sql);
    return statement->step() ? statement->int64(0) : -1;
}

// The rooms holding unsent rows, ascending, from the partial status index; none without
// that index (a file of a newer version kept as it is), where this would scan every message.
std::optional<std::vector<qint64>> unsentRooms(core::db::Database& db) {
    std::optional<core::db::CachedStatement> statement;
    try {
        statement.emplace(
            db.cached("SELECT room_id FROM messages INDEXED BY messages_status WHERE status = "
                      "'pending' OR status = 'failed'"));
    } catch (const core::db::DbError&) {
        return std::nullopt;
    }
    std::vector<qint64> rooms;
    while ((*statement)->step()) {
        rooms.push_back((*statement)->int64(0));
    }
    std::sort(rooms.begin(), rooms.end());
    rooms.erase(std::unique(rooms.begin(), rooms.end()), rooms.end());
    return rooms;
}

}  // namespace

void store::RoomList::readAll(core::db::Database& db) {
    if (rooms.empty()) {
        // Nothing kept: every row is read, most likely from a file just opened, whose
        // scattered pages the disk then serves at once rather than one after another.
        core::db::prefetchTable(db, "rooms");
    }
    ++generation;
    order.clear();
    order.reserve(rooms.size() + 16);
    // Sorted here rather than by SQLite, whose sorter would copy every whole row.
    auto statement = db.cached(kEveryListedRoom);
    RowAbsorber absorber(*statement, *this);
    while (statement->step()) {
        if (ListedRoom* entry = absorber.absorb()) {
            order.push_back(entry);
        }
    }
    for (auto it = rooms.begin(); it != rooms.end();) {
        if (it->second.seen == generation) {
            ++it;
        } else {
            removed(it->first);
            it = rooms.erase(it);
        }
    }
    std::sort(order.begin(), order.end(), listedBefore);
}

void store::RoomList::readAgain(core::db::Database& db, const std::unordered_set<qint64>& changed) {
    ++generation;
    for (const qint64 id : changed) {
        if (auto it = rooms.find(id); it != rooms.end()) {
            it->second.moved = true;
        }
    }
    std::erase_if(order, [](const ListedRoom* entry) { return entry->moved; });
    std::vector<ListedRoom*> fresh;
    fresh.reserve(changed.size());
    auto statement = db.cached(kListedRoom);
    RowAbsorber absorber(*statement, *this);
    for (const qint64 id : changed) {
        statement->reset();
        statement->bindInt64(1, id);
        ListedRoom* entry = statement->step() ? absorber.absorb() : nullptr;
        if (entry) {
            fresh.push_back(entry);
        } else {
            removed(id);
            rooms.erase(id);  // no longer listed (or unreadable): its place is gone already
        }
    }
    std::sort(fresh.begin(), fresh.end(), listedBefore);
    std::vector<ListedRoom*> merged;
    merged.reserve(order.size() + fresh.size());
    std::merge(order.begin(), order.end(), fresh.begin(), fresh.end(), std::back_inserter(merged),
               listedBefore);
    order.swap(merged);
}

std::uint64_t store::RoomList::nextId() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void store::RoomList::removed(qint64 roomId) {
    // Enough for any follower that keeps up; one further behind reads the list whole.
    constexpr size_t kKept = 4096;
    removals.push_back({++stamp, roomId});
    if (removals.size() > kKept) {
        removalsFrom = removals.front().stamp;
        removals.pop_front();
    }
}

RoomListPatch store::RoomList::patchSince(const RoomListCursor& since) const {
    RoomListPatch patch;
    patch.size = order.size();
    patch.from = since;
    patch.to = {id, stamp};
    if (since.list == id && since.stamp >= removalsFrom) {
        patch.whole = false;
        // Past a quarter of the rooms, the whole list costs no more than the patch.
        const size_t most = order.size() / 4 + 32;
        for (size_t i = 0; i < order.size() && !patch.whole; ++i) {
            if (order[i]->changed > since.stamp) {
                patch.rooms.push_back(order[i]->room);
                patch.places.push_back(i);
                patch.whole = patch.rooms.size() > most;
            }
        }
        for (const Removal& removal : removals) {
            if (removal.stamp > since.stamp) {
                patch.removed.push_back(removal.roomId);
            }
        }
    }
    if (patch.whole) {
        patch.rooms.clear();
        patch.places.clear();
        patch.removed.clear();
        patch.rooms.reserve(order.size());
        for (const ListedRoom* entry : order) {
            patch.rooms.push_back(entry->room);
        }
    }
    return patch;
}

std::vector<ChatRoom> ChatStore::listRooms() {
    refreshRoomList();
    std::vector<ChatRoom> rooms;
    rooms.reserve(roomList_->order.size());
    for (const ListedRoom* entry : roomList_->order) {
        rooms.push_back(entry->room);
    }
    return rooms;
}

RoomListPatch ChatStore::listRoomChanges(const RoomListCursor& since) {
    refreshRoomList();
    return roomList_->patchSince(since);
}

void ChatStore::refreshRoomList() {
    RoomListCache& cache = *roomList_;
    core::db::Database& db = *db_;
    core::db::Database* writer = cache.changes ? cache.changes->writerHere() : nullptr;
    store::RoomChanges::Pending changed;
    if (cache.changes) {
        // Followed from the first list on, which reads everything anyway.
        if (!cache.pending) {
            cache.pending = cache.changes->follow();
        }
        changed = cache.changes->take(*cache.pending);
    }
    // The writer's data version moves with every commit of another connection (this one
    // is read-only when it is not the writer); the schema version with any schema change.
    const std::int64_t schemaVersion = pragmaValue(db, "PRAGMA schema_version");
    std::int64_t writerVersion = -1;
    std::optional<std::vector<qint64>> unsent;
    if (writer != nullptr) {
        writerVersion = pragmaValue(*writer, "PRAGMA data_version");
        cache.changes->useSchema(writer == &db ? schemaVersion
                                               : pragmaValue(*writer, "PRAGMA schema_version"));
        if (cache.changes->followsRooms()) {
            unsent = unsentRooms(db);
        }
    }
    bool trusted = unsent && cache.unsentRooms && !changed.everything &&
                   writerVersion == cache.writerDataVersion && schemaVersion == cache.schemaVersion;
    if (trusted) {
        // A room that gained its first unsent row or lost its last one.
        std::set_symmetric_difference(cache.unsentRooms->begin(), cache.unsentRooms->end(),
                                      unsent->begin(), unsent->end(),
                                      std::inserter(changed.rooms, changed.rooms.end()));
        // A room read on its own costs a few rows of the whole read: past a quarter of the
        // rooms, all are read.
        trusted = changed.rooms.size() * 4 <= cache.rooms.size() + 32;
    }
    try {
        if (!trusted) {
            cache.readAll(db);
        } else if (!changed.rooms.empty()) {
            cache.readAgain(db, changed.rooms);
        }
    } catch (...) {
        cache.unsentRooms.reset();  // half read: the next list reads everything
        throw;
    }
    cache.writerDataVersion = writerVersion;
    cache.schemaVersion = schemaVersion;
    cache.unsentRooms = std::move(unsent);
    // Inside the writer's transaction the rows read may still be rolled back, with no hook
    // to say so: the next list reads everything.
    if (writer != nullptr && writer->inTransaction()) {
        cache.changes->forget(*cache.pending);
    }
}

}  // namespace orbelin::chats
