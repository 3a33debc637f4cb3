#include "features/chats/data/store/chat_change_set.h"

#include "core/db/database.h"
#include "features/chats/data/store/chat_schema.h"

#include <algorithm>

namespace orbelin::chats {

namespace {

using core::db::RowChange;

int messageColumn(std::string_view name) {
    const auto& columns = ChatSchema::messageColumns();
    return static_cast<int>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

const int kIdColumn = messageColumn("id");
const int kRoomColumn = messageColumn("room_id");
const int kClientIdColumn = messageColumn("client_id");

}  // namespace

ChatChangeRecorder::ChatChangeRecorder(core::db::Database& db)
    : db_(db), observer_(db_.addRowChangeObserver([this](const RowChange& row) { record(row); })) {}

ChatChangeRecorder::~ChatChangeRecorder() {
    if (db_.isOpen()) {
        db_.removeRowChangeObserver(observer_);
    }
}

void ChatChangeRecorder::combine(Change& stored, Change next, bool* erase) {
    *erase = false;
    switch (stored) {
        case Change::inserted:
            *erase = next == Change::removed;
            break;
        case Change::updated:
            stored = next == Change::removed ? Change::removed : Change::updated;
            break;
        case Change::removed:
            // Removed and written again (INSERT OR REPLACE): the row is still there.
            stored = next == Change::removed ? Change::removed : Change::updated;
            break;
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
    const Change change = row.kind() == RowChange::Kind::insert   ? Change::inserted
                          : row.kind() == RowChange::Kind::remove ? Change::removed
                                                                  : Change::updated;
    bool erase = false;
    if (rooms) {
        const qint64 id = row.rowid();  // rooms.id is the rowid
        const auto [it, fresh] = rooms_.try_emplace(id, change);
        if (!fresh) {
            combine(it->second, change, &erase);
            if (erase) {
                rooms_.erase(it);
            }
        }
        return;
    }
    MessageRowKey key{row.int64(kRoomColumn), row.text(kClientIdColumn),
                      row.isNull(kIdColumn) ? QString() : row.text(kIdColumn)};
    QString clientId = key.clientId;
    const auto [it, fresh] = messages_.try_emplace(std::move(clientId), std::move(key), change);
    if (!fresh) {
        combine(it->second.second, change, &erase);
        if (erase) {
            messages_.erase(it);
        } else if (change != Change::removed) {
            it->second.first = std::move(key);  // the row's keys as they are now
        }
    }
}

ChatChangeSet ChatChangeRecorder::take() {
    ChatChangeSet set;
    for (const auto& [id, change] : rooms_) {
        (change == Change::inserted  ? set.roomsInserted
         : change == Change::updated ? set.roomsUpdated
                                     : set.roomsRemoved)
            .push_back(id);
    }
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
    discard();
    return set;
}

void ChatChangeRecorder::discard() {
    rooms_.clear();
    messages_.clear();
}

}  // namespace orbelin::chats
