// Peers of direct chats and rewrites of stored quotes, previews and media links.
#include "core/base/json.h"
#include "core/db/database.h"
#include "core/db/transaction.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/chat_store_binders.h"

namespace orbelin::chats {

using core::Json;
using core::db::Transaction;

namespace {

// The decoded peer object of a rooms row when its "id" is `userId`.
std::optional<Json> peerObjectOf(std::string_view peerText, qint64 userId) {
    Json peer;
    try {
        // Text that does not parse counts as no match, so one bad row does not stop the callers'
        // walk over the other rooms.
        peer = core::json::parse(peerText);
    } catch (const core::JsonSyntaxError&) {
        return std::nullopt;
    }
    if (!peer.is_object()) {
        return std::nullopt;
    }
    const auto id = peer.find("id");
    if (id == peer.end() || !core::json::isNumber(*id)) {
        return std::nullopt;
    }
    // Being a number is not enough: one that toInt() refuses with a type error is also treated as
    // another peer's.
    try {
        if (core::json::toInt(*id) != userId) {
            return std::nullopt;
        }
    } catch (const core::JsonTypeError&) {
        return std::nullopt;
    }
    return peer;
}

QString textOf(const Json& value) {
    return QString::fromStdString(core::json::dump(value));
}

}  // namespace

// Stores the presence in each room whose peer has this id. The whole peer object is written back,
// so its other keys stay as they were read.
void ChatStore::setPeerPresence(qint64 userId, bool online,
                                std::optional<core::Timestamp> lastSeenAt) {
    core::db::Database& db = *db_;
    Transaction transaction(db);
    std::vector<std::pair<std::int64_t, Json>> changed;
    {
        // The text 'null' is a JSON null, a room without a peer. An SQL NULL drops out as well,
        // because comparing it with != does not give true.
        auto rooms = db.cached("SELECT id, peer FROM rooms WHERE peer != 'null'");
        while (rooms->step()) {
            if (rooms->columnType(1) != core::db::ColumnType::text) {
                continue;
            }
            // A last-seen time is kept only for a peer who is offline: online with a time given
            // stores null, and so does offline without one.
            if (auto peer = peerObjectOf(rooms->utf8(1), userId)) {
                (*peer)["online"] = online;
                (*peer)["lastSeenAt"] =
                    online || !lastSeenAt ? Json(nullptr) : Json(isoUtc(*lastSeenAt));
                changed.emplace_back(rooms->int64(0), std::move(*peer));
            }
        }
    }
    // Written only after the scan's block has ended, so no rooms row changes under a select that
    // is still stepping.
    for (const auto& [roomId, peer] : changed) {
        auto write = db.cached("UPDATE rooms SET peer = ? WHERE id = ?");
        write->bindText(1, textOf(peer)).bindInt64(2, roomId);
        write->run();
    }
    transaction.commit();
}

// Sets or clears the block in each room with this peer; the ids are gathered first and written
// after the scan, as in setPeerPresence().
void ChatStore::setBlockedForPeer(qint64 userId, std::optional<BlockedBy> blockedBy) {
    core::db::Database& db = *db_;
    Transaction transaction(db);
    std::vector<std::int64_t> roomIds;
    {
        auto rooms = db.cached("SELECT id, peer FROM rooms WHERE peer != 'null'");
        while (rooms->step()) {
            if (rooms->columnType(1) == core::db::ColumnType::text &&
                peerObjectOf(rooms->utf8(1), userId)) {
                roomIds.push_back(rooms->int64(0));
            }
        }
    }
    for (const std::int64_t roomId : roomIds) {
        auto write = db.cached("UPDATE rooms SET blocked = ? WHERE id = ?");
        store::bindValue(*write, 1, blockedColumn(blockedBy));
        write->bindInt64(2, roomId);
        write->run();
        // An empty blockedBy compares unequal here, so lifting a block deletes nothing, and
        // neither does a block by the other side. Rows with status 'failed' stay in either case.
        if (blockedBy == BlockedBy::me) {
            // My unsent messages to a person I blocked are dropped.
            auto drop = db.cached("DELETE FROM messages WHERE room_id = ? AND status = 'pending'");
            drop->bindInt64(1, roomId);
            drop->run();
        }
    }
    transaction.commit();
}

void ChatStore::updateReplyQuotes(qint64 roomId, const QString& messageId, const QString& newText) {
    core::db::Database& db = *db_;
    Transaction transaction(db);
    std::vector<std::pair<QString, ReplyPreview>> quotes;
    {
        // Compares the start of the stored text with the prefix, character by character, so a % or
        // _ in an id is no wildcard as it would be with LIKE. The match holds only while reply_to
        // is written with the beginning that replyQuotePrefix() builds. ?2 is bound once and used
        // twice.
        auto read = db.cached(
            "SELECT client_id, reply_to FROM messages WHERE room_id = ?1 "
            "AND substr(reply_to, 1, length(?2)) = ?2");
        read->bindInt64(1, roomId).bindText(2, replyQuotePrefix(messageId));
        while (read->step()) {
            // A quote already marked deleted is passed over, so a late edit does not bring text
            // back into it.
            if (auto quote = replyToFromColumn(store::columnValue(*read, 1));
                quote && !quote->deleted) {
                quotes.emplace_back(read->text(0), std::move(*quote));
            }
        }
    }
    for (auto& [clientId, quote] : quotes) {
        quote.text = newText;
        quote.deleted = false;
        // client_id alone picks the row; the room was checked by the select.
        auto write = db.cached("UPDATE messages SET reply_to = ? WHERE client_id = ?");
        store::bindValue(*write, 1, replyToColumn(quote));
        write->bindText(2, clientId);
        write->run();
    }
    transaction.commit();
}

// Changes one key of the message's extra object and keeps the others. An empty `preview` removes
// the key.
void ChatStore::updateLinkPreview(qint64 roomId, const QString& messageId,
                                  const std::optional<LinkPreview>& preview) {
    core::db::Database& db = *db_;
    Transaction transaction(db);
    Json extra = Json::object();
    {
        auto read =
            db.cached("SELECT extra FROM messages WHERE room_id = ? AND id = ? AND deleted = 0");
        read->bindInt64(1, roomId).bindText(2, messageId);
        // An unknown or deleted message is left untouched; the transaction just ends with nothing
        // written.
        if (!read->step()) {
            transaction.commit();
            return;
        }
        if (read->columnType(0) == core::db::ColumnType::text) {
            try {
                extra = core::json::parse(read->utf8(0));
            } catch (const core::JsonSyntaxError&) {
                // Text that is not a JSON object cannot be merged into: it is replaced by what is
                // written below.
                extra = Json::object();
            }
            if (!extra.is_object()) {
                extra = Json::object();
            }
        }
    }
    extra.erase("preview");
    if (preview) {
        extra["preview"] = preview->toFullJson();
    }
    auto write = db.cached("UPDATE messages SET extra = ? WHERE room_id = ? AND id = ?");
    // An object left without keys is stored as NULL: {"preview": ...} without its preview becomes
    // NULL, while {"a": 1, "preview": ...} becomes {"a": 1}.
    if (extra.empty()) {
        write->bindNull(1);
    } else {
        write->bindText(1, textOf(extra));
    }
    // No test for deleted here: the select above made it in the same transaction.
    write->bindInt64(2, roomId).bindText(3, messageId);
    write->run();
    transaction.commit();
}

// Swaps in given items by id. The stored list decides length and order, so nothing is added or
// removed.
void ChatStore::replaceMessageMedia(qint64 roomId, const QString& messageId,
                                    const std::vector<MediaItem>& items) {
    core::db::Database& db = *db_;
    Transaction transaction(db);
    std::vector<MediaItem> media;
    {
        auto read =
            db.cached("SELECT media FROM messages WHERE room_id = ? AND id = ? AND deleted = 0");
        read->bindInt64(1, roomId).bindText(2, messageId);
        if (!read->step() || read->isNull(0)) {
            transaction.commit();
            return;
        }
        media = mediaItemsFromColumn(store::columnValue(*read, 0));
    }
    for (MediaItem& stored : media) {
        // With stored ids 1, 2, 3 and given ids 3, 9, only the third item changes and 9 is
        // ignored. If an id is given twice, the first one wins.
        for (const MediaItem& given : items) {
            if (given.id == stored.id) {
                stored = given;
                break;
            }
        }
    }
    auto write = db.cached("UPDATE messages SET media = ? WHERE room_id = ? AND id = ?");
    store::bindValue(*write, 1, mediaItemsColumn(media));
    write->bindInt64(2, roomId).bindText(3, messageId);
    write->run();
    transaction.commit();
}

}  // namespace orbelin::chats
