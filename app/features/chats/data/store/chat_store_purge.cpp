// Deletions, the expiry sweep, hides and the last-message preview they move.
#include "core/db/database.h"
#include "core/db/transaction.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/chat_store_binders.h"

namespace orbelin::chats {

using core::db::Transaction;

// Blanks the message in place instead of deleting its row, so its seq and its place in the
// timeline remain. Quotes of it in the same room, its pin and a matching last-message preview
// follow in the same transaction. The result holds the media ids of a sent message, which are no
// longer found in its row afterwards.
QStringList ChatStore::purgeMessage(qint64 roomId, const QString& messageId) {
    core::db::Database& db = *db_;
    Transaction transaction(db);  // a savepoint inside the caller's transaction

    QStringList mediaIds;
    std::optional<qint64> messageSeq;
    bool messageExists = false;
    {
        // This read must come before the blanking update, which sets the media column to NULL.
        auto read = db.cached(
            "SELECT media, status, seq FROM messages "
            "WHERE room_id = ? AND id = ?");
        read->bindInt64(1, roomId).bindText(2, messageId);
        if (read->step()) {
            messageExists = true;
            // The media column has two formats: a sent row holds media items, an unsent one holds
            // pending uploads. Only the first is decoded here, so an unsent message yields no ids.
            if (read->utf8(1) == "sent") {
                for (const MediaItem& item : mediaItemsFromColumn(store::columnValue(*read, 0))) {
                    mediaIds.push_back(item.id);
                }
            }
            messageSeq = read->optInt64(2);
        }
    }

    {
        auto blank = db.cached(
            "UPDATE messages SET text = NULL, media = NULL, reply_to = NULL, mentions = NULL, "
            "mention_all = 0, deleted = 1, edited_at = NULL, reactions = NULL, "
            "pending_edit = NULL, extra = NULL, poll_results = NULL, sticker = NULL "
            "WHERE room_id = ? AND id = ?");
        blank->bindInt64(1, roomId).bindText(2, messageId);
        blank->run();
    }

    {
        // Quotes keep no sender, text or media of a deleted message. The id is compared
        // exactly: no LIKE wildcards, no case folding.
        ReplyPreview gone;
        gone.id = messageId;
        gone.deleted = true;
        // This runs even if the message itself was not found, because a stored quote can refer to
        // a message that is not stored.
        auto quotes = db.cached(
            "UPDATE messages SET reply_to = ?1 WHERE room_id = ?2 "
            "AND substr(reply_to, 1, length(?3)) = ?3");
        store::bindValue(*quotes, 1, replyToColumn(gone));
        quotes->bindInt64(2, roomId).bindText(3, replyQuotePrefix(messageId));
        quotes->run();
    }

    bool roomExists = false;
    std::optional<LastMessagePreview> preview;
    std::vector<PinnedMessage> pins;
    {
        auto room = db.cached("SELECT pins, last_message FROM rooms WHERE id = ?");
        room->bindInt64(1, roomId);
        if (room->step()) {
            roomExists = true;
            pins = pinsFromColumn(store::columnValue(*room, 0));
            preview = lastMessageFromColumn(store::columnValue(*room, 1));
        }
    }
    if (roomExists) {
        std::vector<PinnedMessage> kept;
        for (const PinnedMessage& pin : pins) {
            if (pin.messageId != messageId) {
                kept.push_back(pin);
            }
        }
        // The sizes differ only when a pin was dropped, so a room without a pin on this message is
        // not rewritten.
        if (kept.size() != pins.size()) {
            auto write = db.cached("UPDATE rooms SET pins = ? WHERE id = ?");
            store::bindValue(*write, 1, pinsColumn(kept));
            write->bindInt64(2, roomId);
            write->run();
        }
        // The preview is matched by seq. If both are 42, the preview is replaced; if the preview
        // is already at 43, it shows another message and stays. A message without a seq cannot
        // match.
        if (messageExists && preview && messageSeq && preview->seq == *messageSeq) {
            // The deleted message still counts as the latest one, so no older message moves up.
            // Only its seq, sender and time are copied, which keeps the old content out of the
            // room row.
            LastMessagePreview deleted;
            deleted.seq = preview->seq;
            deleted.senderId = preview->senderId;
            deleted.createdAt = preview->createdAt;
            deleted.kind = MessageKind::text;
            deleted.deleted = true;
            auto write = db.cached("UPDATE rooms SET last_message = ? WHERE id = ?");
            store::bindValue(*write, 1, lastMessageColumn(deleted));
            write->bindInt64(2, roomId);
            write->run();
        }
    }
    transaction.commit();
    return mediaIds;
}

// For callers with no transaction open. The one inside purgeMessage then nests in this one, and
// the ids are returned after the outer commit.
QStringList ChatStore::purgeMessageTx(qint64 roomId, const QString& messageId) {
    Transaction transaction(*db_);
    QStringList mediaIds = purgeMessage(roomId, messageId);
    transaction.commit();
    return mediaIds;
}

// Call this after a change to which messages are visible. An unknown room is left alone, and a
// room with neither a visible message nor an old preview keeps its column as it is.
void ChatStore::recomputeLastMessage(qint64 roomId) {
    core::db::Database& db = *db_;
    Transaction transaction(db);
    std::optional<LastMessagePreview> old;
    {
        auto room = db.cached("SELECT last_message FROM rooms WHERE id = ?");
        room->bindInt64(1, roomId);
        if (!room->step()) {
            transaction.commit();
            return;
        }
        old = lastMessageFromColumn(store::columnValue(*room, 0));
    }
    std::optional<LastMessagePreview> next;
    {
        // Deleted messages are not filtered out, so a blanked one can still be the latest. The
        // unary plus stops SQLite from using an index on hidden, which leaves it free to walk the
        // rows by seq and stop at the first match.
        auto newest = db.cached(
            "SELECT * FROM messages WHERE room_id = ? AND seq IS NOT NULL AND +hidden = 0 "
            "AND thread_root_id IS NULL ORDER BY seq DESC LIMIT 1");
        newest->bindInt64(1, roomId);
        store::RowReader reader(*newest);
        if (auto row = reader.next()) {
            next = ChatMessage::fromRow(*row, paths_).toLastMessagePreview();
        }
    }
    if (!next && old) {
        // Nothing visible is left: keep the place in the list, show no content.
        LastMessagePreview empty;
        empty.seq = old->seq;
        empty.senderId = old->senderId;
        empty.createdAt = old->createdAt;
        empty.kind = MessageKind::text;
        next = empty;
    }
    if (next) {
        auto write = db.cached("UPDATE rooms SET last_message = ? WHERE id = ?");
        store::bindValue(*write, 1, lastMessageColumn(next));
        write->bindInt64(2, roomId);
        write->run();
    }
    transaction.commit();
}

// The limit is inclusive: with now at 1000, an expiry of 1000 is due and one of 1001 is not.
// Purges and the removal of the due expiry rows share one transaction, and the result names the
// rooms and media affected.
ExpirySweepResult ChatStore::sweepExpired(core::Timestamp now) {
    core::db::Database& db = *db_;
    Transaction transaction(db);
    const std::int64_t due = now.millis();
    std::vector<MessageKey> expired;
    {
        // The keys are collected first, so that no message is changed while this select is still
        // stepping over the table. Messages without an id are skipped because purgeMessage finds
        // its row by id, and deleted ones have been blanked before.
        auto select = db.cached(
            "SELECT m.room_id, m.id FROM message_expiry e JOIN messages m "
            "ON m.client_id = e.client_id WHERE e.expires_at <= ? AND m.id IS NOT NULL "
            "AND m.deleted = 0");
        select->bindInt64(1, due);
        while (select->step()) {
            expired.push_back({select->int64(0), select->text(1)});
        }
    }
    ExpirySweepResult result;
    for (const MessageKey& key : expired) {
        result.touchedRoomIds.insert(key.roomId);
        result.purgedMediaIds += purgeMessage(key.roomId, key.messageId);
    }
    {
        // Removes all due rows, also those whose message is missing, deleted or without an id;
        // otherwise earliestExpiry would keep returning them. It must follow the select, which
        // finds the messages through these rows.
        auto drop = db.cached("DELETE FROM message_expiry WHERE expires_at <= ?");
        drop->bindInt64(1, due);
        drop->run();
    }
    transaction.commit();
    return result;
}

// The hidden column has three states: 0 is visible, 1 is a confirmed hide and 2 is a hide still
// waiting for confirmation. An unconfirmed call on a row at 1 leaves 1, while a confirmed call on
// a row at 2 gives 1.
void ChatStore::hideMessage(qint64 roomId, const QString& messageId, bool confirmed) {
    Transaction transaction(*db_);
    {
        // A confirmed hide never turns back into a pending one.
        auto hide = db_->cached(
            "UPDATE messages SET hidden = CASE WHEN hidden = ? THEN hidden ELSE ? END "
            "WHERE room_id = ? AND id = ?");
        hide->bindInt64(1, 1)
            .bindInt64(2, confirmed ? 1 : 2)
            .bindInt64(3, roomId)
            .bindText(4, messageId);
        hide->run();
    }
    // The hidden message may have been the room's preview, so the preview is rebuilt before the
    // commit and both changes appear together.
    recomputeLastMessage(roomId);
    transaction.commit();
}

// Moves a row from 2 to 1 only. The message was out of sight in both states, so the preview needs
// no update. False means that no pending hide was found.
bool ChatStore::confirmPendingHide(qint64 roomId, const QString& messageId) {
    auto confirm =
        db_->cached("UPDATE messages SET hidden = 1 WHERE room_id = ? AND id = ? AND hidden = ?");
    confirm->bindInt64(1, roomId).bindText(2, messageId).bindInt64(3, 2);
    return confirm->run() > 0;
}

// Shows the message again whichever kind of hide it had. True is returned only if the hide was
// confirmed; a pending hide, a visible message and a missing row all give false.
bool ChatStore::unhideLocal(qint64 roomId, const QString& messageId) {
    Transaction transaction(*db_);
    std::int64_t old = 0;
    {
        // The old state is read before the update overwrites it, because the result depends on it.
        auto read = db_->cached("SELECT hidden FROM messages WHERE room_id = ? AND id = ?");
        read->bindInt64(1, roomId).bindText(2, messageId);
        if (!read->step()) {
            transaction.commit();
            return false;
        }
        old = read->int64(0);
    }
    {
        auto show = db_->cached("UPDATE messages SET hidden = 0 WHERE room_id = ? AND id = ?");
        show->bindInt64(1, roomId).bindText(2, messageId);
        show->run();
    }
    recomputeLastMessage(roomId);
    transaction.commit();
    return old == 1;
}

void ChatStore::unhideMessage(qint64 roomId, const QString& messageId) {
    Transaction transaction(*db_);
    int changed = 0;
    {
        // A hide still pending on this device stays.
        auto show = db_->cached(
            "UPDATE messages SET hidden = 0 WHERE room_id = ? AND id = ? AND hidden = ?");
        show->bindInt64(1, roomId).bindText(2, messageId).bindInt64(3, 1);
        changed = show->run();
    }
    // No changed row means the message was missing, already visible or still under a pending hide,
    // so the preview cannot have moved.
    if (changed > 0) {
        recomputeLastMessage(roomId);
    }
    transaction.commit();
}

}  // namespace orbelin::chats
