// Unsent messages and the single-column updates.
#include "core/db/database.h"
#include "core/db/transaction.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/chat_store_binders.h"

namespace orbelin::chats {

using core::db::Durability;
using core::db::Transaction;
using store::Table;

namespace {

// Selects one of two fixed lookups in unsentUploads, so a search for a pending message does not
// match a failed one, nor the other way round.
enum class UnsentStatus { pending, failed };

// The uploads of my unsent message with this client id and status; none when there is no
// such row. Without `decode` only the row's presence is checked.
std::optional<std::vector<PendingUpload>> unsentUploads(core::db::Database& db,
                                                        const QString& clientId,
                                                        UnsentStatus status,
                                                        const AttachmentPaths& paths,
                                                        bool decode = true) {
    auto read =
        db.cached(status == UnsentStatus::pending
                      ? "SELECT media FROM messages WHERE client_id = ? AND status = 'pending'"
                      : "SELECT media FROM messages WHERE client_id = ? AND status = 'failed'");
    read->bindText(1, clientId);
    if (!read->step()) {
        // An absent value means that no row matched. Callers must keep this apart from an empty
        // vector, which still means the row was found.
        return std::nullopt;
    }
    if (!decode) {
        // With decode off, the empty vector only says that the row exists. It tells nothing about
        // the uploads stored in it, so a caller may test for presence but must not read or write
        // back the list.
        return std::vector<PendingUpload>{};
    }
    return uploadsFromColumn(store::columnValue(*read, 0), paths);
}

}  // namespace

// The whole batch shares one transaction with a single commit after the loop, so the new messages
// and the matching room times appear together.
void ChatStore::insertOutgoing(const std::vector<ChatMessage>& messages) {
    core::db::Database& db = *db_;
    // Shown at once, so it must survive a power cut from now on.
    Transaction transaction(db, Durability::full);
    for (const ChatMessage& message : messages) {
        const RowFields fields = message.toOutgoingRow(paths_);
        // The column list and the parameter list come from the same fields, which keeps them in
        // step. The binder below must get those same fields, since its values have to fit the
        // statement chosen here.
        auto insert = db.cached(binders_->insertOutgoingSql.get(fields, [](const RowFields& f) {
            return "INSERT INTO messages (" + store::columnList(f, Table::messages) + ") VALUES (" +
                   store::parameterList(f, Table::messages) + ")";
        }));
        binders_->insertOutgoing.bind(*insert, fields);
        insert->run();
        // The room moves to the top of the list at once.
        auto touch = db.cached("UPDATE rooms SET updated_at = ? WHERE id = ?");
        // The room takes the message's own creation time, not the clock, and the old value is not
        // compared. For two messages of one room with times 100 and 200 in that order, the room
        // ends at 200, so the order of the vector matters.
        store::bindValue(*touch, 1, timeValue(message.createdAt));
        touch->bindInt64(2, message.roomId);
        touch->run();
    }
    transaction.commit();
}

// The uploads of a message share one media column, so changing one means decoding the list,
// swapping the entry and encoding the whole list again. The transaction holds the read and the
// write together, so no other write can slip in between and get lost.
void ChatStore::setPendingUpload(const QString& clientId, int index, const PendingUpload& upload) {
    core::db::Database& db = *db_;
    Transaction transaction(db, Durability::full);
    std::optional<std::vector<PendingUpload>> found =
        unsentUploads(db, clientId, UnsentStatus::pending, paths_);
    // No pending row has this client id, so there is nothing to update and the commit merely ends
    // the transaction.
    if (!found) {
        transaction.commit();
        return;
    }
    std::vector<PendingUpload>& uploads = *found;
    // Valid positions run from 0 to size - 1. With 2 uploads, 0 and 1 are accepted, while -1 and 2
    // leave the row as it was.
    if (index < 0 || static_cast<size_t>(index) >= uploads.size()) {
        transaction.commit();
        return;
    }
    uploads[static_cast<size_t>(index)] = upload;
    auto write =
        db.cached("UPDATE messages SET media = ? WHERE client_id = ? AND status = 'pending'");
    store::bindValue(*write, 1, uploadsColumn(uploads, paths_));
    write->bindText(2, clientId);
    write->run();
    transaction.commit();
}

// Moves a message from pending to failed and leaves a row with another status alone. The
// resetUploads flag doubles as the decode flag of the lookup, so the media column is decoded only
// when it is about to be rewritten.
void ChatStore::markMessageFailed(const QString& clientId, bool resetUploads) {
    core::db::Database& db = *db_;
    Transaction transaction(db, Durability::full);
    const std::optional<std::vector<PendingUpload>> uploads =
        unsentUploads(db, clientId, UnsentStatus::pending, paths_, resetUploads);
    if (!uploads) {
        transaction.commit();
        return;
    }
    if (resetUploads) {
        std::vector<PendingUpload> fresh;
        fresh.reserve(uploads->size());
        for (const PendingUpload& upload : *uploads) {
            // Only the attachment is carried over. The failure count and any other recorded state
            // start again from their defaults.
            fresh.push_back(PendingUpload{upload.attachment});
        }
        // The status needs no second check here, because the lookup in this same transaction has
        // already found the row pending. Status and media change in one statement, so a failed row
        // is not left with the old upload state.
        auto write =
            db.cached("UPDATE messages SET status = 'failed', media = ? WHERE client_id = ?");
        store::bindValue(*write, 1, uploadsColumn(fresh, paths_));
        write->bindText(2, clientId);
        write->run();
    } else {
        // The media column is left out on purpose of this branch: the stored upload state
        // survives, and resetFailedToPending can carry on from it.
        auto write = db.cached("UPDATE messages SET status = 'failed' WHERE client_id = ?");
        write->bindText(1, clientId);
        write->run();
    }
    transaction.commit();
}

// The way back from markMessageFailed. It acts on a failed row only, so a repeated call finds
// nothing to do once the message is pending again.
void ChatStore::resetFailedToPending(const QString& clientId) {
    core::db::Database& db = *db_;
    Transaction transaction(db, Durability::full);
    std::optional<std::vector<PendingUpload>> found =
        unsentUploads(db, clientId, UnsentStatus::failed, paths_);
    if (!found) {
        transaction.commit();
        return;
    }
    std::vector<PendingUpload>& uploads = *found;
    for (PendingUpload& upload : uploads) {
        upload.failures = 0;  // uploaded ids are kept
    }
    // The cleared failure counts and the new status go into one statement, so the message does not
    // become pending with its old counts.
    auto write = db.cached("UPDATE messages SET status = 'pending', media = ? WHERE client_id = ?");
    store::bindValue(*write, 1, uploadsColumn(uploads, paths_));
    write->bindText(2, clientId);
    write->run();
    transaction.commit();
}

// Reads the row before deleting it, within one transaction, so the returned message is the one
// that was removed. An unknown client id or a message that is already sent gives an empty result
// and deletes nothing.
std::optional<ChatMessage> ChatStore::deleteUnsent(const QString& clientId) {
    Transaction transaction(*db_, Durability::full);
    std::optional<ChatMessage> message = firstMessageOf(
        "SELECT * FROM messages WHERE client_id = ? AND status IN ('pending', 'failed')",
        {store::text(clientId)});
    if (message) {
        auto drop = db_->cached("DELETE FROM messages WHERE client_id = ?");
        drop->bindText(1, clientId);
        drop->run();
    }
    transaction.commit();
    return message;
}

// Narrower than deleteUnsent: a failed message with this client id stays, and the caller is not
// told whether a row was removed.
void ChatStore::deletePendingByClientId(const QString& clientId) {
    auto drop = db_->cached("DELETE FROM messages WHERE client_id = ? AND status = 'pending'");
    drop->bindText(1, clientId);
    drop->run();
}

// Failed messages of the room stay, and the room row itself is not touched.
void ChatStore::deletePendingInRoom(qint64 roomId) {
    auto drop = db_->cached("DELETE FROM messages WHERE room_id = ? AND status = 'pending'");
    drop->bindInt64(1, roomId);
    drop->run();
}

// Without a source, pending forwards go in all rooms. With one, only those whose stored source
// begins with its prefix go. Failed forwards stay in both cases.
void ChatStore::deletePendingForwards(const std::optional<MessageRef>& source) {
    if (!source) {
        db_->cached("DELETE FROM messages WHERE status = 'pending' AND forward_of IS NOT NULL")
            ->run();
        return;
    }
    // Exact prefix of the stored source: the message id never acts as a LIKE pattern.
    auto drop = db_->cached(
        "DELETE FROM messages WHERE status = 'pending' AND "
        "substr(forward_of, 1, length(?1)) = ?1");
    // One bind fills every use of ?1. A prefix of 12 characters is compared with the first 12
    // characters of forward_of. Rows that are no forwards hold NULL there, and the comparison does
    // not match them.
    drop->bindText(1, forwardSourcePrefix(*source));
    drop->run();
}

// The column holds a single edit, so a later call replaces an earlier one. A false result means
// that no sent, undeleted row matched and the edit was not stored.
bool ChatStore::setPendingEdit(qint64 roomId, const QString& messageId, const PendingEdit& edit) {
    Transaction transaction(*db_, Durability::full);
    auto write = db_->cached(
        "UPDATE messages SET pending_edit = ? WHERE room_id = ? AND id = ? AND status = 'sent' "
        "AND deleted = 0");
    store::bindValue(*write, 1, pendingEditColumn(edit));
    write->bindInt64(2, roomId).bindText(3, messageId);
    // SQLite counts the rows that match, even if the new value equals the old one, so saving the
    // same edit twice still returns true.
    const bool changed = write->run() > 0;
    transaction.commit();
    return changed;
}

// The row is found by the edit's own client id at the start of the stored value. If a newer edit
// has replaced this one, the prefix no longer matches and the newer edit stays.
void ChatStore::clearPendingEdit(const QString& editClientId) {
    auto write = db_->cached(
        "UPDATE messages SET pending_edit = NULL WHERE pending_edit IS NOT NULL AND "
        "substr(pending_edit, 1, length(?1)) = ?1");
    write->bindText(1, pendingEditPrefix(editClientId));
    write->run();
}

// The kind check keeps results off messages that are not polls, and a deleted poll stays blank.
void ChatStore::setPollResults(qint64 roomId, const QString& messageId,
                               const std::optional<PollResults>& results) {
    auto write = db_->cached(
        "UPDATE messages SET poll_results = ? WHERE room_id = ? AND id = ? AND deleted = 0 AND "
        "kind = 'POLL'");
    store::bindValue(*write, 1, pollResultsColumn(results));
    write->bindInt64(2, roomId).bindText(3, messageId);
    write->run();
}

// The deleted check matters when an update arrives late: without it, reactions would return to a
// message that purgeMessage has already blanked.
void ChatStore::setReactions(qint64 roomId, const QString& messageId,
                             const std::vector<ReactionCount>& reactions) {
    auto write = db_->cached(
        "UPDATE messages SET reactions = ? WHERE room_id = ? AND id = ? AND deleted = 0");
    store::bindValue(*write, 1, reactionsColumn(reactions));
    write->bindInt64(2, roomId).bindText(3, messageId);
    write->run();
}

// Unlike polls and reactions, thread info is also written to deleted messages. This fits
// purgeMessage, which leaves the thread column as it is.
void ChatStore::setThreadInfo(qint64 roomId, const QString& messageId,
                              const std::optional<ThreadInfo>& thread) {
    auto write = db_->cached("UPDATE messages SET thread = ? WHERE room_id = ? AND id = ?");
    store::bindValue(*write, 1, threadColumn(thread));
    write->bindInt64(2, roomId).bindText(3, messageId);
    write->run();
}

void ChatStore::setMutedUntil(qint64 roomId, const std::optional<QString>& mutedUntil) {
    auto write = db_->cached("UPDATE rooms SET muted_until = ? WHERE id = ?");
    write->bind(1, mutedUntil).bindInt64(2, roomId);
    write->run();
}

// The fields returned by prefsRow decide which columns are assigned, so a preference that is left
// out keeps its stored value.
void ChatStore::saveRoomPrefs(qint64 roomId, const ChatPrefs& prefs, bool withMute) {
    const RowFields fields = prefsRow(prefs, withMute);
    auto write = db_->cached(binders_->prefsSql.get(fields, [](const RowFields& f) {
        return "UPDATE rooms SET " + store::assignmentList(f, Table::rooms) + " WHERE id = :room";
    }));
    binders_->prefs.bind(*write, fields);
    // The room id is bound by name because the number of assignments before it varies with the
    // fields, so it has no fixed position.
    write->bind(":room", roomId);
    write->run();
}

// With a marker of 10 and last_seq of 20, a seq of 15 moves it to 15, a seq of 30 stops at 20, and
// a seq of 5 leaves it at 10.
void ChatStore::advanceMyReadSeq(qint64 roomId, qint64 seq) {
    // The read marker only grows and never passes last_seq.
    auto write = db_->cached(
        "UPDATE rooms SET my_last_read_seq = MAX(my_last_read_seq, MIN(?, last_seq)) WHERE id = ?");
    write->bindInt64(1, seq).bindInt64(2, roomId);
    write->run();
}

// The peer's marker only grows too, but last_seq does not cap it. With 10 stored and last_seq at
// 20, a seq of 30 is stored as 30, and a seq of 5 changes nothing.
void ChatStore::advancePeerReadSeq(qint64 roomId, qint64 seq) {
    auto write = db_->cached(
        "UPDATE rooms SET peer_last_read_seq = MAX(peer_last_read_seq, ?) WHERE id = ?");
    write->bindInt64(1, seq).bindInt64(2, roomId);
    write->run();
}

// The condition spares rooms whose flag is already clear from a needless write.
void ChatStore::clearAllMarkedUnread() {
    db_->cached("UPDATE rooms SET marked_unread = 0 WHERE marked_unread != 0")->run();
}

void ChatStore::markBlockedByThem(qint64 roomId) {
    // My own block is never overwritten.
    auto write = db_->cached("UPDATE rooms SET blocked = 'them' WHERE id = ? AND blocked IS NULL");
    write->bindInt64(1, roomId);
    write->run();
}

// Undoes only the value that markBlockedByThem writes, so a block recorded under another value
// remains.
void ChatStore::clearBlockedByThem(qint64 roomId) {
    auto write = db_->cached("UPDATE rooms SET blocked = NULL WHERE id = ? AND blocked = 'them'");
    write->bindInt64(1, roomId);
    write->run();
}

void ChatStore::saveDraft(qint64 roomId, const std::optional<QString>& draftJson) {
    Transaction transaction(*db_, Durability::full);
    auto write = db_->cached("UPDATE rooms SET draft = ? WHERE id = ?");
    // The trimming serves this test alone: a draft with visible text is stored with its outer
    // spaces. A missing or blank draft becomes NULL, which draftText reports as no draft.
    if (draftJson && !draftJson->trimmed().isEmpty()) {
        write->bindText(1, *draftJson);
    } else {
        write->bindNull(1);
    }
    write->bindInt64(2, roomId);
    write->run();
    transaction.commit();
}

void ChatStore::setLastDeletedAt(qint64 roomId, const QString& cursor) {
    auto write = db_->cached("UPDATE rooms SET last_deleted_at = ? WHERE id = ?");
    write->bindText(1, cursor).bindInt64(2, roomId);
    write->run();
}

// The new cursor replaces the old one without a comparison, so callers must pass cursors in the
// order they should take effect.
void ChatStore::setRoomCursor(qint64 roomId, RoomCursor column, const QString& cursor) {
    // Each cursor has its own fixed statement: no column name is ever taken from a value.
    std::string_view sql;
    // There is no default statement, so a new RoomCursor value needs its own case here before it
    // is used.
    switch (column) {
        case RoomCursor::lastEdited:
            sql = "UPDATE rooms SET last_edited_at = ? WHERE id = ?";
            break;
        case RoomCursor::lastReaction:
            sql = "UPDATE rooms SET last_reaction_at = ? WHERE id = ?";
            break;
        case RoomCursor::lastHidden:
            sql = "UPDATE rooms SET last_hidden_at = ? WHERE id = ?";
            break;
        case RoomCursor::lastThread:
            sql = "UPDATE rooms SET last_thread_at = ? WHERE id = ?";
            break;
    }
    auto write = db_->cached(sql);
    write->bindText(1, cursor).bindInt64(2, roomId);
    write->run();
}

// Deletes every message of the room, including pending and failed ones, which forgetRoom would
// keep. The room row stays with its preferences and cursors, merely flagged as hidden.
void ChatStore::hideRoom(qint64 roomId) {
    Transaction transaction(*db_);
    auto hide = db_->cached("UPDATE rooms SET hidden = 1 WHERE id = ?");
    hide->bindInt64(1, roomId);
    hide->run();
    auto drop = db_->cached("DELETE FROM messages WHERE room_id = ?");
    drop->bindInt64(1, roomId);
    drop->run();
    transaction.commit();
}

// Drops the room's history but keeps unsent messages as failed. The result lists the client ids
// that were pending on entry; messages that had failed earlier stay too but are not listed.
QStringList ChatStore::forgetRoom(qint64 roomId) {
    core::db::Database& db = *db_;
    Transaction transaction(db, Durability::full);
    QStringList failed;
    {
        // The ids must be collected before the update below, which leaves no pending row to
        // select.
        auto pending =
            db.cached("SELECT client_id FROM messages WHERE room_id = ? AND status = 'pending'");
        pending->bindInt64(1, roomId);
        while (pending->step()) {
            failed << pending->text(0);
        }
    }
    auto fail =
        db.cached("UPDATE messages SET status = 'failed' WHERE room_id = ? AND status = 'pending'");
    fail->bindInt64(1, roomId);
    fail->run();
    // IS NOT also matches a NULL status, so such rows are deleted. With != the condition would be
    // NULL for them and they would stay behind.
    auto drop = db.cached(
        "DELETE FROM messages WHERE room_id = ? AND status IS NOT 'pending' AND status IS NOT "
        "'failed'");
    drop->bindInt64(1, roomId);
    drop->run();
    // Listed while an unsent row is left (the room list's rule), hidden once none is.
    auto room = db.cached(
        "UPDATE rooms SET last_message = NULL, my_last_read_seq = last_seq, marked_unread = 0, "
        "hidden = NOT EXISTS (SELECT 1 FROM messages WHERE room_id = ?1) WHERE id = ?1");
    // This has to run after the delete, since NOT EXISTS looks at what is left. One failed message
    // gives hidden = 0, an empty room gives hidden = 1.
    room->bindInt64(1, roomId);
    room->run();
    transaction.commit();
    return failed;
}

}  // namespace orbelin::chats
