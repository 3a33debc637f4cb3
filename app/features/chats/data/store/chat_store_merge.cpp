// Merging rooms and message pages from the server.
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/db/database.h"
#include "core/db/db_error.h"
#include "core/db/transaction.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/chat_store_binders.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <string>
#include <unordered_set>

namespace orbelin::chats {

using core::db::Transaction;
using store::integer;
using store::Table;

namespace {

// Every new value is computed from the row as it was: a row already deleted here keeps its
// content empty whatever the server sends, and a deleted message never comes back. None of
// these columns is indexed, so a known message fetched again rewrites its row only.
constexpr std::string_view contentUpdateSql =
    "UPDATE messages SET created_at = :created_at, "
    "deleted = MAX(deleted, COALESCE(:deleted, 0)), "
    "text = CASE WHEN deleted = 1 OR :deleted = 1 THEN NULL ELSE :text END, "
    "media = CASE WHEN deleted = 1 OR :deleted = 1 THEN NULL ELSE :media END, "
    "reply_to = CASE WHEN deleted = 1 OR :deleted = 1 THEN NULL ELSE :reply_to END, "
    "mentions = CASE WHEN deleted = 1 OR :deleted = 1 THEN NULL ELSE :mentions END, "
    "edited_at = CASE WHEN deleted = 1 OR :deleted = 1 THEN NULL ELSE :edited_at END, "
    "reactions = CASE WHEN deleted = 1 OR :deleted = 1 THEN NULL ELSE :reactions END, "
    "extra = CASE WHEN deleted = 1 OR :deleted = 1 THEN NULL ELSE :extra END, "
    "poll_results = CASE WHEN deleted = 1 OR :deleted = 1 THEN NULL ELSE :poll_results END, "
    "sticker = CASE WHEN deleted = 1 OR :deleted = 1 THEN NULL ELSE :sticker END, "
    "mention_all = CASE WHEN deleted = 1 OR :deleted = 1 THEN 0 ELSE COALESCE(:mention_all, 0) "
    "END, "
    "kind = COALESCE(:kind, 'TEXT'), system = :system, forwarded = COALESCE(:forwarded, 0), "
    "forward_of = NULL, thread = COALESCE(:thread, thread) WHERE rowid = :rowid";

// The indexed columns, written only when one of them changes (an echo taking its server
// id), since SQLite rewrites the index entries of every column it sets. By rowid: one row
// in one pass, without a statement journal.
constexpr std::string_view keysUpdateSql =
    "UPDATE messages SET id = :id, seq = :seq, status = 'sent', "
    "thread_root_id = COALESCE(:thread_root_id, thread_root_id) WHERE rowid = :rowid AND "
    "(id IS NOT :id OR seq IS NOT :seq OR status IS NOT 'sent' OR "
    "thread_root_id IS NOT COALESCE(:thread_root_id, thread_root_id))";

// The rows holding this server id. The last column says whether the row's indexed columns
// already hold the message's (the keys update would change nothing).
#define ORBELIN_KEYS_HELD                                              \
    "(id IS ?2 AND seq IS ?5 AND status IS 'sent' AND thread_root_id " \
    "IS COALESCE(?6, thread_root_id))"
constexpr std::string_view rowsByIdSql =
    "SELECT rowid, client_id, " ORBELIN_KEYS_HELD " FROM messages WHERE room_id = ?1 AND id = ?2";
// The echo of my own message: only a row I wrote that is still unsent, by its client id.
constexpr std::string_view echoSql = "SELECT rowid, client_id, " ORBELIN_KEYS_HELD
                                     " FROM messages WHERE client_id = ?3 AND room_id = ?1 AND "
                                     "(status = 'pending' OR status = 'failed') AND sender_id = ?4";
#undef ORBELIN_KEYS_HELD

}  // namespace

// Finds the stored rows of a server message: those with its id (looked for only when the
// room may hold it), else, once its insert met its client id, the echo of my own message.
void ChatStore::findServerRows(const ChatMessage& message, bool echo) {
    std::vector<store::StoredRow>& targets = binders_->targets;
    auto find = db_->cached(echo ? echoSql : rowsByIdSql);
    find->bindInt64(1, message.roomId);
    find->bind(2, message.id);
    if (echo) {
        find->bindText(3, message.clientId).bindInt64(4, myUserId_);
    }
    find->bind(5, message.seq).bind(6, message.threadRootId);
    while (find->step()) {
        targets.push_back({find->int64(0), find->text(1), find->int64(2) == 0});
        if (echo) {
            break;  // client ids are unique
        }
    }
}

// Updates the rows of this server message or inserts it; skipped when another row holds
// its client id (the message is then left out). An id match wins over the echo.
// `targets` holds the rows found for it beforehand, unless `findById` asks to look again.
ChatStore::Merged ChatStore::applyServerMessage(const ChatMessage& message, const RowFields& fields,
                                                bool findById, QString* storedClientId) {
    core::db::Database& db = *db_;
    std::vector<store::StoredRow>& targets = binders_->targets;
    if (findById) {
        targets.clear();
        findServerRows(message, false);
    }
    if (targets.empty()) {
        // Without RETURNING: that would make SQLite keep a statement journal for every insert.
        const std::string& insertSql =
            binders_->insertServerSql.get(fields, [](const RowFields& f) {
                return "INSERT INTO messages (" + store::columnList(f, Table::messages) +
                       ") VALUES (" + store::parameterList(f, Table::messages) +
                       ") ON CONFLICT DO NOTHING";
            });
        auto insert = db.cached(insertSql);
        binders_->insertServer.bind(*insert, fields);
        if (insert->run() != 0) {
            *storedClientId = message.clientId;
            return Merged::inserted;
        }
        if (message.senderId == myUserId_) {
            findServerRows(message, true);
        }
        if (targets.empty()) {
            qCDebug(lcStore) << "server message skipped: its client id belongs to another row";
            return Merged::skipped;
        }
    }
    auto content = db.cached(contentUpdateSql);
    auto keys = db.cached(keysUpdateSql);
    if (binders_->contentRowid == 0) {
        binders_->contentRowid = content->parameterIndex(":rowid");
        binders_->keysRowid = keys->parameterIndex(":rowid");
    }
    for (const store::StoredRow& target : targets) {
        binders_->updateContent.bind(*content, fields);
        content->bindInt64(binders_->contentRowid, target.rowid);
        content->run();
        content->reset();
        if (target.keysDiffer) {
            binders_->updateKeys.bind(*keys, fields);
            keys->bindInt64(binders_->keysRowid, target.rowid);
            keys->run();
            keys->reset();
        }
    }
    *storedClientId = targets.front().clientId;
    return Merged::updated;
}

// The stored rows holding the server ids of `messages`, by one statement for a chunk of
// them rather than one probe for each message: most messages of a page are new.
QHash<QString, std::vector<store::FoundRow>> ChatStore::storedRowsOf(
    qint64 roomId, const std::vector<ChatMessage>& messages) {
    QHash<QString, std::vector<store::FoundRow>> stored;
    size_t next = 0;
    while (next < messages.size()) {
        // Two statement sizes; the places a chunk leaves free are NULL, which matches no id.
        const size_t chunk =
            messages.size() - next <= store::kSmallIdChunk ? store::kSmallIdChunk : store::kIdChunk;
        std::string& sql =
            chunk == store::kIdChunk ? binders_->storedIdsSql : binders_->storedIdsSmallSql;
        if (sql.empty()) {
            sql =
                "SELECT id, rowid, client_id, seq, status = 'sent', thread_root_id FROM messages "
                "WHERE room_id = ? AND id IN (?";
            for (size_t i = 1; i < chunk; ++i) {
                sql += ", ?";
            }
            sql += ")";
        }
        auto find = db_->cached(sql);
        find->bindInt64(1, roomId);
        int index = 2;
        for (; next < messages.size() && index <= static_cast<int>(chunk) + 1; ++next) {
            if (messages[next].id) {
                find->bindText(index++, *messages[next].id);
            }
        }
        while (find->step()) {
            const core::db::Statement::Raw seq = find->raw(3);
            stored[find->text(0)].push_back({find->int64(1), find->text(2), seq.type, seq.integer,
                                             find->int64(4) != 0, find->optText(5)});
        }
    }
    return stored;
}

// The rows of `message` among those found before the page was written, with whether their
// indexed columns differ from the message's; false when they may have changed since (the
// page wrote them, or an earlier message of the page had this id) and are to be read again.
bool ChatStore::takeFoundRows(const ChatMessage& message, const std::vector<store::FoundRow>& found,
                              const std::unordered_set<std::int64_t>& written) {
    std::vector<store::StoredRow>& targets = binders_->targets;
    for (const store::FoundRow& row : found) {
        if (written.count(row.rowid) != 0) {
            targets.clear();
            return false;
        }
        const bool seqHeld = row.seqType == core::db::ColumnType::null
                                 ? !message.seq
                                 : row.seqType == core::db::ColumnType::integer && message.seq &&
                                       row.seq == *message.seq;
        const bool rootHeld = !message.threadRootId || row.threadRootId == message.threadRootId;
        targets.push_back({row.rowid, row.clientId, !(seqHeld && row.sent && rootHeld)});
    }
    return true;
}

void ChatStore::upsertMessages(qint64 roomId, const std::vector<ChatMessage>& messages) {
    if (messages.empty()) {
        return;
    }
    core::db::Database& db = *db_;
    Transaction transaction(db);

    std::optional<qint64> batchMaxSeq;
    const ChatMessage* newest = nullptr;
    QString newestClientId;
    // The newest message's row as this page inserted it, while no later message wrote it
    // again: its preview then comes from these fields instead of the row read back.
    std::optional<RowFields> newestInserted;
    std::int64_t newestRowid = 0;
    std::vector<std::pair<QString, std::int64_t>> expiries;
    // A message whose id is neither stored nor earlier in the page has no row to update.
    const QHash<QString, std::vector<store::FoundRow>> found = storedRowsOf(roomId, messages);
    QSet<QString> earlier;
    earlier.reserve(static_cast<qsizetype>(messages.size()));
    std::unordered_set<std::int64_t> written;
    RowFields fields;

    for (const ChatMessage& message : messages) {
        if (message.seq) {
            batchMaxSeq = std::max(batchMaxSeq.value_or(*message.seq), *message.seq);
        }
        std::optional<ChatMessage> moved;
        if (message.roomId != roomId) {
            moved = message;
            moved->roomId = roomId;
        }
        const ChatMessage& inRoom = moved ? *moved : message;
        inRoom.toServerRow(fields, TextForm::utf8);
        binders_->targets.clear();
        bool findById = false;
        if (message.id) {
            if (earlier.contains(*message.id)) {
                findById = true;
            } else if (const auto rows = found.constFind(*message.id); rows != found.cend()) {
                findById = !takeFoundRows(inRoom, *rows, written);
            }
            earlier.insert(*message.id);
        }
        QString storedClientId;
        Merged merged = Merged::skipped;
        try {
            merged = applyServerMessage(inRoom, fields, findById, &storedClientId);
        } catch (const core::db::DbConstraintError& e) {
            // One conflicting row never costs the rest of the page.
            qCDebug(lcStore) << "server message skipped" << core::typeNameOf(e);
        }
        for (const store::StoredRow& target : binders_->targets) {
            written.insert(target.rowid);
            if (target.rowid == newestRowid) {
                newestInserted.reset();
            }
        }
        if (merged == Merged::skipped) {
            continue;
        }
        if (message.expiresAt) {
            expiries.emplace_back(storedClientId, epochMillis(*message.expiresAt));
        }
        if (!message.threadRootId && message.seq &&
            (newest == nullptr || *message.seq > *newest->seq)) {
            newest = &message;
            newestClientId = storedClientId;
            if (merged == Merged::inserted) {
                newestRowid = db.lastInsertRowId();
                // Swapped, so the next message is made in the storage of the one it replaces.
                if (!newestInserted) {
                    newestInserted.emplace();
                }
                std::swap(*newestInserted, fields);
            } else {
                newestInserted.reset();
            }
        }
    }

    for (const auto& [clientId, expiresAt] : expiries) {
        writeExpiryRow(roomId, clientId, expiresAt);
    }

    std::int64_t lastSeq = 0;
    std::int64_t myLastRead = 0;
    std::optional<LastMessagePreview> storedPreview;
    {
        auto room =
            db.cached("SELECT last_seq, my_last_read_seq, last_message FROM rooms WHERE id = ?");
        room->bindInt64(1, roomId);
        if (!room->step()) {
            // Messages of a room the store does not know are kept; the room is not touched.
            transaction.commit();
            return;
        }
        lastSeq = room->int64(0);
        myLastRead = room->int64(1);
        storedPreview = lastMessageFromColumn(store::columnValue(*room, 2));
    }

    std::optional<std::int64_t> newLastSeq;
    std::int64_t newMyLastRead = myLastRead;
    if (batchMaxSeq && *batchMaxSeq > lastSeq) {
        // Thread replies never count as unread on the room.
        auto count = db.cached(
            "SELECT count(*) FROM messages WHERE room_id = ? AND thread_root_id IS NOT NULL "
            "AND seq > ? AND seq <= ?");
        count->bindInt64(1, roomId).bindInt64(2, lastSeq).bindInt64(3, *batchMaxSeq);
        count->step();
        newLastSeq = *batchMaxSeq;
        newMyLastRead = myLastRead + count->int64(0);
    }

    std::optional<std::pair<RowValue, RowValue>> preview;  // last_message, updated_at
    if (newest != nullptr && !(storedPreview && storedPreview->seq > *newest->seq)) {
        if (newestInserted) {
            // A row just inserted is visible; it reads back as exactly these fields.
            RowValue createdAt = *findField(*newestInserted, "created_at");
            const ChatMessage back =
                ChatMessage::fromRow(Row::fromFields(std::move(*newestInserted)), paths_);
            preview.emplace(lastMessageColumn(back.toLastMessagePreview()), std::move(createdAt));
        } else {
            auto read = db.cached("SELECT * FROM messages WHERE client_id = ?");
            read->bindText(1, newestClientId);
            store::RowReader reader(*read);
            if (auto row = reader.next()) {
                if (reqRowInt(*row, "hidden") == 0) {
                    const ChatMessage back = ChatMessage::fromRow(*row, paths_);
                    preview.emplace(lastMessageColumn(back.toLastMessagePreview()),
                                    row->value("created_at"));
                }
            }
        }
    }
    writeRoomAfterMerge(roomId, newLastSeq, newMyLastRead, preview);
    transaction.commit();
}

// The room's one write of a merged page: its counters, its preview, or both.
void ChatStore::writeRoomAfterMerge(qint64 roomId, std::optional<std::int64_t> lastSeq,
                                    std::int64_t myLastRead,
                                    const std::optional<std::pair<RowValue, RowValue>>& preview) {
    if (lastSeq && preview) {
        auto update = db_->cached(
            "UPDATE rooms SET last_seq = ?, my_last_read_seq = ?, last_message = ?, "
            "updated_at = ? WHERE id = ?");
        update->bindInt64(1, *lastSeq).bindInt64(2, myLastRead);
        store::bindValue(*update, 3, preview->first);
        store::bindValue(*update, 4, preview->second);
        update->bindInt64(5, roomId);
        update->run();
    } else if (lastSeq) {
        auto update =
            db_->cached("UPDATE rooms SET last_seq = ?, my_last_read_seq = ? WHERE id = ?");
        update->bindInt64(1, *lastSeq).bindInt64(2, myLastRead).bindInt64(3, roomId);
        update->run();
    } else if (preview) {
        auto update = db_->cached("UPDATE rooms SET last_message = ?, updated_at = ? WHERE id = ?");
        store::bindValue(*update, 1, preview->first);
        store::bindValue(*update, 2, preview->second);
        update->bindInt64(3, roomId);
        update->run();
    }
}

void ChatStore::writeExpiryRows(qint64 roomId, const std::vector<ChatMessage>& messages) {
    Transaction transaction(*db_);
    for (const ChatMessage& message : messages) {
        if (message.expiresAt) {
            writeExpiryRow(roomId, message.clientId, epochMillis(*message.expiresAt));
        }
    }
    transaction.commit();
}

// The one writer of expiry rows: a newer expiry of the same row replaces the older one.
void ChatStore::writeExpiryRow(qint64 roomId, const QString& clientId, std::int64_t expiresAt) {
    auto insert = db_->cached(
        "INSERT OR REPLACE INTO message_expiry (client_id, room_id, expires_at) VALUES (?, ?, ?)");
    insert->bindText(1, clientId).bindInt64(2, roomId).bindInt64(3, expiresAt);
    insert->run();
}

void ChatStore::upsertRoom(const ChatRoom& room) {
    core::db::Database& db = *db_;
    Transaction transaction(db);

    bool exists = false;
    std::optional<LastMessagePreview> storedPreview;
    {
        auto read = db.cached("SELECT last_message FROM rooms WHERE id = ?");
        read->bindInt64(1, room.id);
        if (read->step()) {
            exists = true;
            storedPreview = lastMessageFromColumn(store::columnValue(*read, 0));
        }
    }

    if (!exists) {
        RowFields fields = room.toRow(false);
        fields.push_back({"id", integer(room.id)});
        fields.push_back({"last_seq", integer(room.lastSeq)});
        fields.push_back({"my_last_read_seq", integer(room.myLastReadSeq)});
        fields.push_back({"peer_last_read_seq", integer(room.peerLastReadSeq)});
        fields.push_back({"last_message", lastMessageColumn(room.lastMessage)});
        fields.push_back({"updated_at", timeValue(room.updatedAt)});
        fields.push_back({"blocked", blockedColumn(room.blocked)});
        auto insert = db.cached("INSERT INTO rooms (" + store::columnList(fields, Table::rooms) +
                                ") VALUES (" + store::parameterList(fields, Table::rooms) + ")");
        store::FieldBinder().bind(*insert, fields);
        insert->run();
        transaction.commit();
        return;
    }

    const bool partial = room.isNonMember();
    RowFields fields = room.toRow(partial);
    fields.push_back({"blocked", blockedColumn(room.blocked)});

    bool takePreview = false;
    if (room.lastMessage) {
        const LastMessagePreview& given = *room.lastMessage;
        takePreview = !storedPreview || storedPreview->seq < given.seq ||
                      (storedPreview->seq == given.seq && !storedPreview->deleted);
        if (takePreview) {
            // A message hidden on this device never becomes the preview again.
            auto hidden = db.cached(
                "SELECT 1 FROM messages WHERE room_id = ? AND seq = ? AND hidden != 0 LIMIT 1");
            hidden->bindInt64(1, room.id).bindInt64(2, given.seq);
            takePreview = !hidden->step();
        }
    }
    if (takePreview) {
        fields.push_back({"last_message", lastMessageColumn(room.lastMessage)});
        fields.push_back({"updated_at", timeValue(room.updatedAt)});
    }

    std::string sql = "UPDATE rooms SET " + store::assignmentList(fields, Table::rooms);
    if (!partial) {
        sql += ", hidden = 0";
    }
    sql +=
        ", last_seq = MAX(last_seq, :new_last_seq)"
        ", my_last_read_seq = MAX(my_last_read_seq, :new_my_last_read_seq)"
        ", peer_last_read_seq = MAX(peer_last_read_seq, :new_peer_last_read_seq)"
        " WHERE id = :room";
    auto update = db.cached(sql);
    store::FieldBinder().bind(*update, fields);
    update->bind(":new_last_seq", room.lastSeq)
        .bind(":new_my_last_read_seq", room.myLastReadSeq)
        .bind(":new_peer_last_read_seq", room.peerLastReadSeq)
        .bind(":room", room.id);
    update->run();
    transaction.commit();
}

}  // namespace orbelin::chats
