/*
 * Turns the row changes a database connection reports into the net rooms and messages a write
 * touched, and answers lookups on the result. A change enters through the recorder's observer, is
 * filtered and classified in record(), and is folded with earlier changes of the same row in the
 * accumulator. take() then builds a sorted ChatChangeSet and empties the accumulator. The lookups
 * bisect, so they depend on that order.
 */
#include "features/chats/data/store/chat_change_set.h"

#include "core/db/database.h"
#include "features/chats/data/store/chat_schema.h"

#include <algorithm>

namespace orbelin::chats {

namespace {

using core::db::RowChange;

// The position in messageColumns() is used as the column index when reading a changed row, so the
// two orders must agree. An unknown name gives the list's size, one past the last column.
int messageColumn(std::string_view name) {
    const auto& columns = ChatSchema::messageColumns();
    return static_cast<int>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

const int kIdColumn = messageColumn("id");
const int kRoomColumn = messageColumn("room_id");
const int kClientIdColumn = messageColumn("client_id");

}  // namespace

// Needs ascending ids, which take() gets by walking a map ordered by room id.
bool ChatChangeSet::hasRoom(qint64 roomId) const {
    for (const auto* ids : {&roomsInserted, &roomsUpdated, &roomsRemoved}) {
        if (std::binary_search(ids->begin(), ids->end(), roomId)) {
            return true;
        }
    }
    return false;
}

namespace {

// The keys of the room in a list sorted by room.
std::pair<std::vector<MessageRowKey>::const_iterator, std::vector<MessageRowKey>::const_iterator>
keysOf(const std::vector<MessageRowKey>& keys, qint64 roomId) {
    // For rooms 3, 5, 5, 9 and roomId 5, lower is index 1 and upper index 3. For roomId 7 both are
    // index 3, an empty range.
    const auto lower = std::partition_point(
        keys.begin(), keys.end(), [roomId](const MessageRowKey& k) { return k.roomId < roomId; });
    const auto upper = std::partition_point(
        lower, keys.end(), [roomId](const MessageRowKey& k) { return k.roomId == roomId; });
    return {lower, upper};
}

}  // namespace

bool ChatChangeSet::hasMessagesIn(qint64 roomId) const {
    for (const auto* keys : {&messagesInserted, &messagesUpdated, &messagesRemoved}) {
        const auto [from, to] = keysOf(*keys, roomId);
        if (from != to) {
            return true;
        }
    }
    return false;
}

// Ids come grouped by kind of change, so the whole list is not sorted. In a set from take() a
// client id appears once, since the accumulator holds one entry for it.
QStringList ChatChangeSet::clientIdsIn(qint64 roomId) const {
    QStringList ids;
    for (const auto* keys : {&messagesInserted, &messagesUpdated, &messagesRemoved}) {
        const auto [from, to] = keysOf(*keys, roomId);
        for (auto it = from; it != to; ++it) {
            ids.push_back(it->clientId);
        }
    }
    return ids;
}

ChatChangeRecorder::ChatChangeRecorder(core::db::Database& db)
    : db_(db), observer_(db_.addRowChangeObserver([this](const RowChange& row) { record(row); })) {}

ChatChangeRecorder::~ChatChangeRecorder() {
    // The observer captures this recorder, so it must be removed before the recorder goes. The
    // Database object must still exist here, even if closed.
    if (db_.isOpen()) {
        db_.removeRowChangeObserver(observer_);
    }
}

void ChatChangeRecorder::record(const RowChange& row) {
    const bool rooms = row.table() == "rooms";
    if (!rooms && row.table() != "messages") {
        return;
    }
    if (row.kind() == RowChange::Kind::update && !row.changesValues()) {
        return;
    }
    using Change = ChatChangeAccumulator::Change;
    const Change change = row.kind() == RowChange::Kind::insert   ? Change::inserted
                          : row.kind() == RowChange::Kind::remove ? Change::removed
                                                                  : Change::updated;
    if (rooms) {
        changes_.noteRoom(row.rowid(), change);  // rooms.id is the rowid
        return;
    }
    changes_.noteMessage({row.int64(kRoomColumn), row.text(kClientIdColumn),
                          row.isNull(kIdColumn) ? QString() : row.text(kIdColumn)},
                         change);
}

namespace {

// Folds a later change of a row into the one stored; false when the row is absent now.
bool combine(ChatChangeAccumulator::Change& stored, ChatChangeAccumulator::Change next) {
    using Change = ChatChangeAccumulator::Change;
    // Inserted then updated stays inserted; inserted then removed returns false, and the caller
    // drops the entry. A further insert then starts a new entry as inserted, which is right
    // because the row did not exist before the write.
    switch (stored) {
        case Change::inserted:
            return next != Change::removed;
        case Change::updated:
        case Change::removed:
            // Removed and written again (INSERT OR REPLACE): the row is still there.
            stored = next == Change::removed ? Change::removed : Change::updated;
            return true;
    }
    return true;
}

}  // namespace

void ChatChangeAccumulator::noteRoom(qint64 roomId, Change change) {
    const auto [it, fresh] = rooms_.try_emplace(roomId, change);
    if (!fresh && !combine(it->second, change)) {
        rooms_.erase(it);
    }
}

void ChatChangeAccumulator::noteMessage(MessageRowKey key, Change change) {
    const auto it = messages_.find(key.clientId);
    if (it == messages_.end()) {
        // Copied first because the same emplace call moves key into the stored value.
        QString clientId = key.clientId;
        messages_.emplace(std::move(clientId), std::pair{std::move(key), change});
        return;
    }
    if (!combine(it->second.second, change)) {
        messages_.erase(it);
    } else if (change != Change::removed) {
        it->second.first = std::move(key);  // the row's keys as they are now
    }
}

// Sets must be added in write order: an insert followed by a removal leaves nothing, but the
// reverse would fold to updated.
void ChatChangeAccumulator::add(const ChatChangeSet& later) {
    const auto rooms = [this](const std::vector<qint64>& ids, Change change) {
        for (const qint64 id : ids) {
            noteRoom(id, change);
        }
    };
    rooms(later.roomsInserted, Change::inserted);
    rooms(later.roomsUpdated, Change::updated);
    rooms(later.roomsRemoved, Change::removed);
    const auto messages = [this](const std::vector<MessageRowKey>& keys, Change change) {
        for (const MessageRowKey& key : keys) {
            noteMessage(key, change);
        }
    };
    messages(later.messagesInserted, Change::inserted);
    messages(later.messagesUpdated, Change::updated);
    messages(later.messagesRemoved, Change::removed);
}

ChatChangeSet ChatChangeAccumulator::take() {
    ChatChangeSet set;
    for (const auto& [id, change] : rooms_) {
        (change == Change::inserted  ? set.roomsInserted
         : change == Change::updated ? set.roomsUpdated
                                     : set.roomsRemoved)
            .push_back(id);
    }
    // The map is ordered by client id across rooms, while keysOf() needs rooms together: (9, "a"),
    // (3, "b") must become (3, "b"), (9, "a"). Sorting pointers avoids moving the keys.
    std::vector<const std::pair<MessageRowKey, Change>*> messages;
    messages.reserve(messages_.size());
    for (const auto& entry : messages_) {
        messages.push_back(&entry.second);
    }
    std::sort(messages.begin(), messages.end(), [](const auto* a, const auto* b) {
        return a->first.roomId != b->first.roomId ? a->first.roomId < b->first.roomId
                                                  : a->first.clientId < b->first.clientId;
    });
    for (const auto* entry : messages) {
        (entry->second == Change::inserted  ? set.messagesInserted
         : entry->second == Change::updated ? set.messagesUpdated
                                            : set.messagesRemoved)
            .push_back(entry->first);
    }
    // Must come after the loop, as the sorted pointers refer to entries of messages_.
    clear();
    return set;
}

void ChatChangeAccumulator::clear() {
    rooms_.clear();
    messages_.clear();
}

}  // namespace orbelin::chats
