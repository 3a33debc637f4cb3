// Reads of rooms and messages.
#include "core/db/database.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/store/chat_schema.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/chat_store_binders.h"

#include <algorithm>
#include <string>

namespace orbelin::chats {

using store::integer;
using store::text;

namespace {

// The queries for unsent rows share this one order, so a timeline and the sending queue agree on
// it. The given select must not end in an ORDER BY or LIMIT of its own, since the clause is simply
// appended.
std::string inUnsentOrder(std::string_view select) {
    return std::string(select) + " ORDER BY " + std::string(ChatSchema::unsentOrder);
}

// The unsent rows of a room's timeline, in the order a window shows them.
const std::string& unsentTimelineSql() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::string sql = inUnsentOrder(
        "SELECT * FROM messages WHERE room_id = ? AND seq IS NULL AND +hidden = 0 AND "
        "thread_root_id IS NULL");
    return sql;
}

}  // namespace

// The query must select whole message rows, because fromRow decodes each of them. The arguments
// have to be listed in the order of the query's placeholders.
std::vector<ChatMessage> ChatStore::messagesOf(std::string_view sql,
                                               const std::vector<RowValue>& args) {
    auto statement = db_->cached(sql);
    store::bindAll(*statement, args);
    store::RowReader reader(*statement);
    std::vector<ChatMessage> messages;
    while (auto row = reader.next()) {
        messages.push_back(ChatMessage::fromRow(*row, paths_));
    }
    return messages;
}

// Only the first row is decoded and further matches are ignored. A query that can match several
// rows therefore needs its own order if it matters which one is returned.
std::optional<ChatMessage> ChatStore::firstMessageOf(std::string_view sql,
                                                     const std::vector<RowValue>& args) {
    auto statement = db_->cached(sql);
    store::bindAll(*statement, args);
    store::RowReader reader(*statement);
    if (auto row = reader.next()) {
        return ChatMessage::fromRow(*row, paths_);
    }
    return std::nullopt;
}

// Hidden rooms are returned as well, so a caller that must leave them out has to check for that.
std::optional<ChatRoom> ChatStore::roomById(qint64 roomId) {
    auto statement = db_->cached("SELECT * FROM rooms WHERE id = ?");
    statement->bindInt64(1, roomId);
    if (!statement->step()) {
        return std::nullopt;
    }
    const store::StatementRow row(*statement);
    return RoomRowDecoder(row).decode();
}

// Hidden and deleted messages are returned too, unlike in visibleMessagesByIds, which leaves out
// the hidden ones.
std::optional<ChatMessage> ChatStore::messageById(qint64 roomId, const QString& messageId) {
    return firstMessageOf("SELECT * FROM messages WHERE room_id = ? AND id = ?",
                          {integer(roomId), text(messageId)});
}

// The select must end with the name of the column to match, since the IN list is appended to it.
// Values go in chunks of 500 to bound the number of parameters: 1200 values make three queries of
// 500, 500 and 200. No values means no query. The result has no overall order, and a value
// repeated in two chunks returns its row twice.
std::vector<ChatMessage> ChatStore::messagesWithValuesIn(std::string_view selectSql,
                                                         const std::vector<RowValue>& args,
                                                         const QStringList& values) {
    std::vector<ChatMessage> messages;
    constexpr qsizetype chunk = 500;
    for (qsizetype start = 0; start < values.size(); start += chunk) {
        const qsizetype count = std::min(chunk, values.size() - start);
        std::string sql(selectSql);
        sql += " IN (";
        // The fixed arguments come first because their placeholders stand before the IN list.
        std::vector<RowValue> bound = args;
        for (qsizetype i = 0; i < count; ++i) {
            sql += i == 0 ? "?" : ", ?";
            bound.push_back(text(values[start + i]));
        }
        sql += ")";
        for (ChatMessage& message : messagesOf(sql, bound)) {
            messages.push_back(std::move(message));
        }
    }
    return messages;
}

// Ids that are unknown or hidden are simply absent from the map, so callers must not expect an
// entry for each id they pass.
std::map<QString, ChatMessage> ChatStore::visibleMessagesByIds(qint64 roomId,
                                                               const QStringList& ids) {
    std::map<QString, ChatMessage> found;
    for (ChatMessage& message :
         messagesWithValuesIn("SELECT * FROM messages WHERE room_id = ? AND +hidden = 0 AND id",
                              {integer(roomId)}, ids)) {
        if (message.id) {
            // The key is copied out first because the message that holds the id is moved in the
            // next call.
            const QString id = *message.id;
            found.insert_or_assign(id, std::move(message));
        }
    }
    return found;
}

// The sent query must return the newest rows first and take the limit as its last parameter. With
// seqs 1 to 5 and a limit of 3 it reads 5, 4, 3, which are turned round to 3, 4, 5. Unsent
// messages follow at the end and do not count towards the limit, so the result can be longer than
// it.
std::vector<ChatMessage> ChatStore::timeline(std::string_view sentSql, std::string_view unsentSql,
                                             const std::vector<RowValue>& args, int limit) {
    std::vector<RowValue> sentArgs = args;
    sentArgs.push_back(integer(limit));
    std::vector<ChatMessage> messages = messagesOf(sentSql, sentArgs);
    std::reverse(messages.begin(), messages.end());
    for (ChatMessage& unsent : messagesOf(unsentSql, args)) {
        messages.push_back(std::move(unsent));
    }
    return messages;
}

// Covers the main timeline only: replies inside threads are left out of both queries and are read
// by threadMessages.
std::vector<ChatMessage> ChatStore::recentMessages(qint64 roomId, int limit) {
    return timeline(
        "SELECT * FROM messages WHERE room_id = ? AND seq IS NOT NULL AND +hidden = 0 AND "
        "thread_root_id IS NULL ORDER BY seq DESC LIMIT ?",
        unsentTimelineSql(), {integer(roomId)}, limit);
}

WindowRows ChatStore::windowRows(qint64 roomId, const QStringList& clientIds) {
    WindowRows rows;
    rows.room = roomById(roomId);
    // This return also skips the unsent query, so an empty unsent list here does not mean that the
    // room has no unsent messages.
    if (clientIds.isEmpty()) {
        return rows;
    }
    // The same rows as recentMessages' two queries, narrowed to the named ones for the sent:
    // looked up by client id (the `+`s keep SQLite from walking the room's whole history).
    rows.sent = messagesWithValuesIn(
        "SELECT * FROM messages WHERE +room_id = ? AND +seq IS NOT NULL AND +hidden = 0 AND "
        "+thread_root_id IS NULL AND client_id",
        {integer(roomId)}, clientIds);
    rows.unsent = messagesOf(unsentTimelineSql(), {integer(roomId)});
    return rows;
}

std::vector<ChatMessage> ChatStore::threadMessages(qint64 roomId, const QString& rootId,
                                                   int limit) {
    // Both queries take the room and the root in the same order, because timeline passes the same
    // arguments to each and adds only the limit to the sent one.
    static const std::string unsent = inUnsentOrder(
        "SELECT * FROM messages WHERE room_id = ? AND thread_root_id = ? AND seq IS "
        "NULL AND +hidden = 0");
    return timeline(
        "SELECT * FROM messages WHERE room_id = ? AND thread_root_id = ? AND seq IS NOT NULL AND "
        "+hidden = 0 ORDER BY seq DESC LIMIT ?",
        unsent, {integer(roomId), text(rootId)}, limit);
}

// Hidden messages count here, unlike in the timeline queries, so the bound may belong to a row
// that no window shows. A timeline without sent messages gives no value.
std::optional<qint64> ChatStore::seqBound(bool max, qint64 roomId,
                                          const std::optional<QString>& rootId) {
    // The newest (oldest) row of the timeline by the (room_id, seq) index: the same value
    // as MAX(seq) (MIN), without reading every row of the room.
    std::string_view sql;
    // A comparison with = does not match NULL, so the main timeline needs its own statements with
    // IS NULL. They have one placeholder fewer, which is why the root is bound conditionally
    // below.
    if (rootId) {
        sql = max ? "SELECT seq FROM messages WHERE room_id = ? AND thread_root_id = ? AND seq IS "
                    "NOT NULL ORDER BY seq DESC LIMIT 1"
                  : "SELECT seq FROM messages WHERE room_id = ? AND thread_root_id = ? AND seq IS "
                    "NOT NULL ORDER BY seq ASC LIMIT 1";
    } else {
        sql = max ? "SELECT seq FROM messages WHERE room_id = ? AND thread_root_id IS NULL AND seq "
                    "IS NOT NULL ORDER BY seq DESC LIMIT 1"
                  : "SELECT seq FROM messages WHERE room_id = ? AND thread_root_id IS NULL AND seq "
                    "IS NOT NULL ORDER BY seq ASC LIMIT 1";
    }
    auto statement = db_->cached(sql);
    statement->bindInt64(1, roomId);
    if (rootId) {
        statement->bindText(2, *rootId);
    }
    if (!statement->step()) {
        return std::nullopt;
    }
    return statement->optInt64(0);
}

std::optional<qint64> ChatStore::maxSeq(qint64 roomId, const std::optional<QString>& rootId) {
    return seqBound(true, roomId, rootId);
}

std::optional<qint64> ChatStore::minSeq(qint64 roomId, const std::optional<QString>& rootId) {
    return seqBound(false, roomId, rootId);
}

std::optional<core::Timestamp> ChatStore::earliestExpiry() {
    auto statement = db_->cached("SELECT MIN(expires_at) AS at FROM message_expiry");
    // MIN over an empty table still returns one row, holding NULL. The null check is therefore
    // what detects that nothing is due to expire.
    if (!statement->step() || statement->isNull(0)) {
        return std::nullopt;
    }
    return core::Timestamp::fromMillis(statement->int64(0));
}

namespace {
// Read through the pending-order index, which holds the same key.
const std::string& pendingOutgoingSql() {
    static const std::string sql = inUnsentOrder("SELECT * FROM messages WHERE status = 'pending'");
    return sql;
}
}  // namespace

// Spans all rooms and includes hidden messages and thread replies, since the status is the only
// filter.
std::vector<ChatMessage> ChatStore::pendingOutgoing() {
    return messagesOf(pendingOutgoingSql(), {});
}

// Rows are decoded one at a time and reading stops at the first accepted message, so a long queue
// is not loaded in full. The callback runs while the query is still open, so it should not change
// the pending rows.
std::optional<ChatMessage> ChatStore::firstPendingOutgoing(
    const std::function<bool(const ChatMessage&)>& accept) {
    auto statement = db_->cached(pendingOutgoingSql());
    store::RowReader reader(*statement);
    while (auto row = reader.next()) {
        ChatMessage message = ChatMessage::fromRow(*row, paths_);
        if (accept(message)) {
            return message;
        }
    }
    return std::nullopt;
}

std::vector<ChatMessage> ChatStore::pendingEdits() {
    std::vector<ChatMessage> messages =
        messagesOf("SELECT * FROM messages WHERE pending_edit IS NOT NULL AND deleted = 0", {});
    // The creation time is part of the encoded edit, so the sorting is done here instead of in
    // SQL. The comparison reads pendingEdit unchecked and relies on fromRow to fill it for each
    // non-null column.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const ChatMessage& a, const ChatMessage& b) {
                         return a.pendingEdit->createdAt < b.pendingEdit->createdAt;
                     });
    return messages;
}

// Sent messages are left out because their media column holds finished items rather than uploads.
std::vector<ChatMessage> ChatStore::unsentWithMedia() {
    static const std::string sql = inUnsentOrder(
        "SELECT * FROM messages WHERE (status = 'pending' OR status = 'failed') AND media IS NOT "
        "NULL");
    return messagesOf(sql, {});
}

std::vector<MessageKey> ChatStore::pendingLocalHides() {
    auto statement = db_->cached("SELECT room_id, id FROM messages WHERE hidden = ?");
    // The value 2 is what hideMessage stores for an unconfirmed hide. Once confirmPendingHide
    // turns it into 1, the message drops off this list.
    statement->bindInt64(1, 2);
    std::vector<MessageKey> keys;
    while (statement->step()) {
        // A message without an id cannot form a key and is skipped.
        if (auto id = statement->optText(1)) {
            keys.push_back({statement->int64(0), *id});
        }
    }
    return keys;
}

// A failed message gives no room here; unsentByClientId finds both kinds.
std::optional<qint64> ChatStore::roomIdOfPending(const QString& clientId) {
    auto statement =
        db_->cached("SELECT room_id FROM messages WHERE client_id = ? AND status = 'pending'");
    statement->bindText(1, clientId);
    if (!statement->step()) {
        return std::nullopt;
    }
    return statement->int64(0);
}

std::optional<ChatMessage> ChatStore::unsentByClientId(const QString& clientId) {
    return firstMessageOf(
        "SELECT * FROM messages WHERE client_id = ? AND status IN ('pending', 'failed')",
        {text(clientId)});
}

std::optional<ChatMessage> ChatStore::messageWithPendingEdit(const QString& editClientId) {
    // Exact prefix: an edit id never acts as a LIKE pattern.
    return firstMessageOf(
        "SELECT * FROM messages WHERE pending_edit IS NOT NULL AND "
        "substr(pending_edit, 1, length(?1)) = ?1",
        {text(pendingEditPrefix(editClientId))});
}

bool ChatStore::isRoomHidden(qint64 roomId) {
    auto statement = db_->cached("SELECT hidden FROM rooms WHERE id = ?");
    statement->bindInt64(1, roomId);
    // An unknown room also gives false, so this does not tell a visible room from a missing one.
    return statement->step() && statement->optInt64(0) == 1;
}

std::optional<QString> ChatStore::draftText(qint64 roomId) {
    auto statement = db_->cached("SELECT draft FROM rooms WHERE id = ?");
    statement->bindInt64(1, roomId);
    // The type check separates a stored draft from NULL, which saveDraft writes for a blank one.
    // Both a missing room and an empty draft thus give no value.
    if (!statement->step() || statement->columnType(0) != core::db::ColumnType::text) {
        return std::nullopt;
    }
    return statement->text(0);
}

// Direct rooms qualify by kind alone, while other rooms need a role of mine. Hidden rooms are left
// out. The rows are returned undecoded, sorted by id so that the order is repeatable.
std::vector<Row> ChatStore::backupRooms() {
    auto statement = db_->cached(
        "SELECT r.* FROM rooms r WHERE r.hidden = 0 AND (r.kind = 'DIRECT' OR r.my_role IS NOT "
        "NULL) ORDER BY r.id");
    return store::RowReader(*statement).all();
}

}  // namespace orbelin::chats
