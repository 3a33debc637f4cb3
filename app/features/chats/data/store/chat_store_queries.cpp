// Reads of rooms and messages.
#include "core/base/log.h"
#include "core/db/database.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/chat_store_binders.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace orbelin::chats {

using store::integer;
using store::text;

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

namespace {

using core::db::ColumnType;
using core::db::Statement;
using RoomEntry = store::ListedRoom;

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

bool sameMembers(const RoomEntry& entry, size_t* offset, const Statement::Raw& now) {
    if (*offset < entry.row.size() && entry.row[*offset] == kKeptMembers) {
        *offset += 1;
        const std::optional<std::string_view> kept = entry.room.members.storedText();
        return now.type == ColumnType::text && kept && *kept == now.bytes;
    }
    return sameColumn(entry.row, offset, now);
}

struct SortKey {
    Statement::Raw pinnedAt;
    Statement::Raw updatedAt;
    qint64 id = 0;
    const RoomEntry* entry = nullptr;
};

// ORDER BY pinned_at IS NULL, pinned_at DESC, updated_at DESC, id DESC.
bool listedBefore(const SortKey& a, const SortKey& b) {
    const bool na = a.pinnedAt.type == ColumnType::null;
    const bool nb = b.pinnedAt.type == ColumnType::null;
    if (na != nb) {
        return nb;
    }
    if (const int c = compareValues(a.pinnedAt, b.pinnedAt); c != 0) {
        return c > 0;
    }
    if (const int c = compareValues(a.updatedAt, b.updatedAt); c != 0) {
        return c > 0;
    }
    return a.id > b.id;
}

}  // namespace

std::vector<ChatRoom> ChatStore::listRooms() {
    // A room without a last message is listed when it holds unsent rows: two probes of the
    // partial status index, not a scan of the room. Sorted here rather than by SQLite,
    // whose sorter would copy every whole row.
    auto statement = db_->cached(
        "SELECT * FROM rooms r WHERE r.hidden = 0 AND (r.last_message IS NOT NULL OR "
        "EXISTS (SELECT 1 FROM messages m WHERE (m.status = 'pending' OR m.status = 'failed') "
        "AND m.room_id = r.id))");
    const store::StatementRow row(*statement);
    const RoomRowDecoder decoder(row, RoomRowDecoder::Members::later);
    const int columns = statement->columnCount();
    const int idColumn = statement->columnIndex("id");
    const int pinnedColumn = statement->columnIndex("pinned_at");
    const int updatedColumn = statement->columnIndex("updated_at");
    const int membersColumn = statement->columnIndex("members");

    RoomListCache& cache = *roomList_;
    const std::uint64_t generation = ++cache.generation;
    std::string& bytes = cache.buffer;
    std::vector<SortKey> listed;
    listed.reserve(cache.rooms.size() + 16);
    while (statement->step()) {
        const qint64 roomId = statement->int64(idColumn);
        RoomEntry& entry = cache.rooms[roomId];
        bool same = entry.seen != 0;
        size_t offset = 0;
        for (int c = 0; same && c < columns; ++c) {
            same = c == membersColumn ? sameMembers(entry, &offset, statement->raw(c))
                                      : sameColumn(entry.row, &offset, statement->raw(c));
        }
        if (!same || offset != entry.row.size()) {
            entry.seen = 0;  // until decoded: a failed decode leaves no entry to trust
            try {
                ChatRoom room = decoder.decode();
                // Unchanged members keep the reading the screens may have done already.
                if (room.members.sameStoredText(entry.room.members)) {
                    room.members = entry.room.members;
                }
                entry.room = std::move(room);
            } catch (const std::exception& error) {
                // One unreadable room is left out; the others still list.
                cache.rooms.erase(roomId);
                if (cache.unreadable.insert(roomId).second) {
                    core::logFailure(lcStore, QStringLiteral("chat room %1 not listed").arg(roomId),
                                     error);
                }
                continue;
            }
            bytes.clear();
            for (int c = 0; c < columns; ++c) {
                if (c == pinnedColumn) {
                    entry.pinnedAt = bytes.size();
                } else if (c == updatedColumn) {
                    entry.updatedAt = bytes.size();
                }
                if (c == membersColumn && entry.room.members.storedText()) {
                    bytes.push_back(kKeptMembers);  // the kept text is the copy
                } else {
                    appendColumn(bytes, statement->raw(c));
                }
            }
            entry.row.swap(bytes);
        }
        entry.seen = generation;
        listed.push_back({columnAt(entry.row, entry.pinnedAt), columnAt(entry.row, entry.updatedAt),
                          entry.room.id, &entry});
    }
    for (auto it = cache.rooms.begin(); it != cache.rooms.end();) {
        it = it->second.seen == generation ? std::next(it) : cache.rooms.erase(it);
    }
    std::sort(listed.begin(), listed.end(), listedBefore);
    std::vector<ChatRoom> rooms;
    rooms.reserve(listed.size());
    for (const SortKey& key : listed) {
        rooms.push_back(key.entry->room);
    }
    return rooms;
}

std::optional<ChatRoom> ChatStore::roomById(qint64 roomId) {
    auto statement = db_->cached("SELECT * FROM rooms WHERE id = ?");
    statement->bindInt64(1, roomId);
    if (!statement->step()) {
        return std::nullopt;
    }
    const store::StatementRow row(*statement);
    return RoomRowDecoder(row).decode();
}

std::optional<ChatMessage> ChatStore::messageById(qint64 roomId, const QString& messageId) {
    return firstMessageOf("SELECT * FROM messages WHERE room_id = ? AND id = ?",
                          {integer(roomId), text(messageId)});
}

std::map<QString, ChatMessage> ChatStore::visibleMessagesByIds(qint64 roomId,
                                                               const QStringList& ids) {
    std::map<QString, ChatMessage> found;
    // Chunks stay far below SQLite's limit of bound parameters.
    constexpr qsizetype chunk = 500;
    for (qsizetype start = 0; start < ids.size(); start += chunk) {
        const qsizetype count = std::min(chunk, ids.size() - start);
        std::string sql = "SELECT * FROM messages WHERE room_id = ? AND hidden = 0 AND id IN (";
        std::vector<RowValue> args{integer(roomId)};
        for (qsizetype i = 0; i < count; ++i) {
            sql += i == 0 ? "?" : ", ?";
            args.push_back(text(ids[start + i]));
        }
        sql += ")";
        for (ChatMessage& message : messagesOf(sql, args)) {
            if (message.id) {
                const QString id = *message.id;
                found.insert_or_assign(id, std::move(message));
            }
        }
    }
    return found;
}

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

std::vector<ChatMessage> ChatStore::recentMessages(qint64 roomId, int limit) {
    return timeline(
        "SELECT * FROM messages WHERE room_id = ? AND seq IS NOT NULL AND hidden = 0 AND "
        "thread_root_id IS NULL ORDER BY seq DESC LIMIT ?",
        "SELECT * FROM messages WHERE room_id = ? AND seq IS NULL AND hidden = 0 AND "
        "thread_root_id IS NULL ORDER BY created_at, rowid",
        {integer(roomId)}, limit);
}

std::vector<ChatMessage> ChatStore::threadMessages(qint64 roomId, const QString& rootId,
                                                   int limit) {
    return timeline(
        "SELECT * FROM messages WHERE room_id = ? AND thread_root_id = ? AND seq IS NOT NULL AND "
        "hidden = 0 ORDER BY seq DESC LIMIT ?",
        "SELECT * FROM messages WHERE room_id = ? AND thread_root_id = ? AND seq IS NULL AND "
        "hidden = 0 ORDER BY created_at, rowid",
        {integer(roomId), text(rootId)}, limit);
}

std::optional<qint64> ChatStore::seqBound(bool max, qint64 roomId,
                                          const std::optional<QString>& rootId) {
    // The newest (oldest) row of the timeline by the (room_id, seq) index: the same value
    // as MAX(seq) (MIN), without reading every row of the room.
    std::string_view sql;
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
    if (!statement->step() || statement->isNull(0)) {
        return std::nullopt;
    }
    return core::Timestamp::fromMillis(statement->int64(0));
}

namespace {
constexpr std::string_view kPendingOutgoingSql =
    "SELECT * FROM messages WHERE status = 'pending' ORDER BY created_at, rowid";
}  // namespace

std::vector<ChatMessage> ChatStore::pendingOutgoing() {
    return messagesOf(kPendingOutgoingSql, {});
}

std::optional<ChatMessage> ChatStore::firstPendingOutgoing(
    const std::function<bool(const ChatMessage&)>& accept) {
    auto statement = db_->cached(kPendingOutgoingSql);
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
    std::stable_sort(messages.begin(), messages.end(),
                     [](const ChatMessage& a, const ChatMessage& b) {
                         return a.pendingEdit->createdAt < b.pendingEdit->createdAt;
                     });
    return messages;
}

std::vector<ChatMessage> ChatStore::unsentWithMedia() {
    return messagesOf(
        "SELECT * FROM messages WHERE (status = 'pending' OR status = 'failed') AND media IS NOT "
        "NULL "
        "ORDER BY created_at, rowid",
        {});
}

std::vector<MessageKey> ChatStore::pendingLocalHides() {
    auto statement = db_->cached("SELECT room_id, id FROM messages WHERE hidden = ?");
    statement->bindInt64(1, 2);
    std::vector<MessageKey> keys;
    while (statement->step()) {
        if (auto id = statement->optText(1)) {
            keys.push_back({statement->int64(0), *id});
        }
    }
    return keys;
}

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
    return statement->step() && statement->optInt64(0) == 1;
}

std::optional<QString> ChatStore::draftText(qint64 roomId) {
    auto statement = db_->cached("SELECT draft FROM rooms WHERE id = ?");
    statement->bindInt64(1, roomId);
    if (!statement->step() || statement->columnType(0) != core::db::ColumnType::text) {
        return std::nullopt;
    }
    return statement->text(0);
}

std::vector<Row> ChatStore::backupRooms() {
    auto statement = db_->cached(
        "SELECT r.* FROM rooms r WHERE r.hidden = 0 AND (r.kind = 'DIRECT' OR r.my_role IS NOT "
        "NULL) ORDER BY r.id");
    return store::RowReader(*statement).all();
}

}  // namespace orbelin::chats
