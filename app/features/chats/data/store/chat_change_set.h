#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <map>
#include <vector>

namespace orbelin::core::db {
class Database;
class RowChange;
}  // namespace orbelin::core::db

namespace orbelin::chats {

// A stored message row: its client id names it for its whole life (an unsent row keeps it
// when the server's echo gives it its id).
struct MessageRowKey {
    qint64 roomId = 0;
    QString clientId;
    QString messageId;  // empty while unsent

    friend bool operator==(const MessageRowKey&, const MessageRowKey&) = default;
};

// What one write changed, so list models update rows instead of reading everything again.
// Rooms by id, ascending; messages by room, then client id. A row inserted and changed
// again in the same write counts as inserted; one inserted and removed is absent; an
// update that writes the values it found is no change.
struct ChatChangeSet {
    std::vector<qint64> roomsInserted;
    std::vector<qint64> roomsUpdated;
    std::vector<qint64> roomsRemoved;
    std::vector<MessageRowKey> messagesInserted;
    std::vector<MessageRowKey> messagesUpdated;
    std::vector<MessageRowKey> messagesRemoved;

    bool isEmpty() const {
        return roomsInserted.empty() && roomsUpdated.empty() && roomsRemoved.empty() &&
               messagesInserted.empty() && messagesUpdated.empty() && messagesRemoved.empty();
    }
    // Whether any room's record (or this room's) was inserted, changed or removed.
    bool hasAnyRoom() const {
        return !roomsInserted.empty() || !roomsUpdated.empty() || !roomsRemoved.empty();
    }
    bool hasRoom(qint64 roomId) const;
    // Whether any message row of the room changed.
    bool hasMessagesIn(qint64 roomId) const;
    // The client ids of the room's changed message rows, whatever the change.
    QStringList clientIdsIn(qint64 roomId) const;

    friend bool operator==(const ChatChangeSet&, const ChatChangeSet&) = default;
};

// Rows changed over any number of writes, each row's changes combined into one: inserted
// then updated is inserted, inserted then removed is absent, removed and written again is
// updated; a message keeps the keys it has last.
class ChatChangeAccumulator {
public:
    enum class Change { inserted, updated, removed };

    void noteRoom(qint64 roomId, Change change);
    void noteMessage(MessageRowKey key, Change change);
    // What a later write changed.
    void add(const ChatChangeSet& later);
    bool isEmpty() const { return rooms_.empty() && messages_.empty(); }
    // The changes in ChatChangeSet's order; empties this.
    ChatChangeSet take();
    void clear();

private:
    std::map<qint64, Change> rooms_;
    std::map<QString, std::pair<MessageRowKey, Change>> messages_;  // by client id
};

// Collects the rows the statements of one connection write while it lives, from SQLite's
// own account of them, not from what the store meant to write.
class ChatChangeRecorder {
public:
    explicit ChatChangeRecorder(core::db::Database& db);
    ~ChatChangeRecorder();
    ChatChangeRecorder(const ChatChangeRecorder&) = delete;
    ChatChangeRecorder& operator=(const ChatChangeRecorder&) = delete;

    // The changes since the last take() or discard().
    ChatChangeSet take() { return changes_.take(); }
    // Forgets them: the write they belong to was rolled back.
    void discard() { changes_.clear(); }

private:
    void record(const core::db::RowChange& row);

    core::db::Database& db_;
    std::uint64_t observer_;
    ChatChangeAccumulator changes_;
};

}  // namespace orbelin::chats
