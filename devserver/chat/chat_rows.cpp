/*
 * Turns chat records into SQLite rows and back. The save methods are mostly upserts that bind
 * plain fields directly and pass nested values through small converters and jsonText; the load
 * methods read the columns back through jsonColumn and the matching converters. Each converter
 * pair must agree on its JSON shape, since rows written by one run are read by a later one. A new
 * column has to be added to the INSERT list, the placeholders, the bind calls and the SELECT with
 * its column numbers, and to the UPDATE part if it can change after the first save.
 */
#include "devserver/chat/chat_rows.h"

#include "devserver/state/database.h"

namespace orbelin::devserver {

namespace {

// The shortcuts return the same text dump() would give for null and for empty arrays and objects,
// so jsonColumn reads them back alike.
QString jsonText(const Json& value) {
    // Most of a message's JSON columns hold nothing, and dump() builds a serializer with its
    // own buffer each time: a seeded history writes nine of them per message.
    if (value.is_null()) {
        return QStringLiteral("null");
    }
    if (value.empty() && (value.is_array() || value.is_object())) {
        return value.is_array() ? QStringLiteral("[]") : QStringLiteral("{}");
    }
    // The output is compact and keeps non-ASCII characters as they are. The replace handler puts
    // U+FFFD in place of invalid UTF-8, where the default handler would throw and the save would
    // fail.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A JSON column this server wrote; anything else means the file was damaged.
Json jsonColumn(const Statement& row, int column) {
    // With exceptions turned off, parse marks bad input as discarded instead of throwing, so
    // damage is reported as a DatabaseError that names the column. The number is the zero-based
    // position in the SELECT, not in the table.
    Json value = Json::parse(row.text(column).toStdString(), nullptr, false);
    if (value.is_discarded()) {
        throw DatabaseError("damaged chat row: column " + std::to_string(column) + " is not JSON");
    }
    return value;
}

qint64 flag(bool value) {
    return value ? 1 : 0;
}

template <typename Values>
Json idList(const Values& values) {
    Json out = Json::array();
    for (const qint64 id : values) {
        out.push_back(id);
    }
    return out;
}

template <typename Out>
Out idsOf(const Json& list) {
    Out out;
    for (const Json& id : list) {
        // Inserting at end() works for both containers used here: a vector appends and keeps the
        // stored order, while a set takes the position as a hint and drops repeats.
        out.insert(out.end(), id.get<qint64>());
    }
    return out;
}

// user -> text maps (reactions, hides) as [[userId, text], ...].
Json userTexts(const std::map<qint64, QString>& values) {
    Json out = Json::array();
    for (const auto& [user, text] : values) {
        // JSON object keys must be strings, so pairs are used to keep the user ids as numbers: {7:
        // "ok"} is stored as [[7,"ok"]].
        out.push_back(Json::array({user, toStd(text)}));
    }
    return out;
}

std::map<qint64, QString> userTextsOf(const Json& list) {
    std::map<qint64, QString> out;
    for (const Json& pair : list) {
        // at() throws if a pair is too short, and a user id listed twice keeps its last text.
        out[pair.at(0).get<qint64>()] = toQString(pair.at(1));
    }
    return out;
}

Json votesJson(const std::map<qint64, std::vector<int>>& votes) {
    Json out = Json::array();
    for (const auto& [user, options] : votes) {
        // Each entry holds the user and the list of chosen option indexes: user 5 voting for
        // options 0 and 2 gives [5,[0,2]].
        out.push_back(Json::array({user, options}));
    }
    return out;
}

std::map<qint64, std::vector<int>> votesOf(const Json& list) {
    std::map<qint64, std::vector<int>> out;
    for (const Json& pair : list) {
        out[pair.at(0).get<qint64>()] = pair.at(1).get<std::vector<int>>();
    }
    return out;
}

Json pinsJson(const std::vector<ChatPinRecord>& pins) {
    Json out = Json::array();
    for (const ChatPinRecord& pin : pins) {
        // The braces build an object because each inner pair starts with a string. pinsOf reads
        // these same four keys with at(), so a renamed key would make stored pins fail to load.
        out.push_back(Json{{"messageId", toStd(pin.messageId)},
                           {"seq", pin.seq},
                           {"pinnedBy", pin.pinnedBy},
                           {"pinnedAt", toStd(pin.pinnedAt)}});
    }
    return out;
}

std::vector<ChatPinRecord> pinsOf(const Json& list) {
    std::vector<ChatPinRecord> out;
    for (const Json& pin : list) {
        out.push_back({toQString(pin.at("messageId")), pin.at("seq").get<qint64>(),
                       pin.at("pinnedBy").get<qint64>(), toQString(pin.at("pinnedAt"))});
    }
    return out;
}

Json threadReadsJson(const std::map<QString, qint64>& reads) {
    Json out = Json::object();
    for (const auto& [root, seq] : reads) {
        // Here the keys are message ids, which are already strings, so a plain object serves: a
        // thread root m12 read up to seq 4 becomes {"m12":4}.
        out[toStd(root)] = seq;
    }
    return out;
}

std::map<QString, qint64> threadReadsOf(const Json& object) {
    std::map<QString, qint64> out;
    for (const auto& [root, seq] : object.items()) {
        out[QString::fromStdString(root)] = seq.get<qint64>();
    }
    return out;
}

}  // namespace

// Rows in chat_last_seen are not deleted, so the users' last-seen times outlast a reset of the
// chats.
void ChatRows::forgetChats() {
    // Children before the rooms they reference.
    db_.exec("DELETE FROM chat_messages");
    db_.exec("DELETE FROM chat_members");
    db_.exec("DELETE FROM chat_media");
    db_.exec("DELETE FROM chat_rooms");
}

// The numbered parameters let the INSERT and the UPDATE share one set of bindings, so each value
// is bound once though it appears twice in the SQL. Every column except the id is overwritten, so
// the record passed in must be complete. Pins are rewritten as a whole list.
void ChatRows::saveRoom(const ChatRoomRecord& room) {
    db_.prepare(
           "INSERT INTO chat_rooms (id, kind, name, description, last_seq, last_deleted_at, "
           "last_edited_at, last_reaction_at, last_thread_at, who_can_post, disappear_after, "
           "pins) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
           "ON CONFLICT (id) DO UPDATE SET kind = ?2, name = ?3, description = ?4, "
           "last_seq = ?5, last_deleted_at = ?6, last_edited_at = ?7, last_reaction_at = ?8, "
           "last_thread_at = ?9, who_can_post = ?10, disappear_after = ?11, pins = ?12")
        .bind(1, room.id)
        .bind(2, room.kind)
        .bind(3, room.name)
        .bind(4, room.description)
        .bind(5, room.lastSeq)
        .bind(6, room.lastDeletedAt)
        .bind(7, room.lastEditedAt)
        .bind(8, room.lastReactionAt)
        .bind(9, room.lastThreadAt)
        .bind(10, room.whoCanPost)
        .bind(11, room.disappearAfter)
        .bind(12, jsonText(pinsJson(room.pins)))
        .run();
}

// An UPDATE without an insert: the room must have been stored by saveRoom before, or no row
// changes. It spares the append path from rewriting the pins and the other columns.
void ChatRows::saveLastSeq(const ChatRoomRecord& room) {
    db_.prepare("UPDATE chat_rooms SET last_seq = ?2 WHERE id = ?1")
        .bind(1, room.id)
        .bind(2, room.lastSeq)
        .run();
}

// The key is room and user together, so saving a member again updates the same row. Unlike a
// message's position, the member's position is written again on each save and follows the value
// passed in. A member who left keeps a row with left_room set to 1.
void ChatRows::saveMember(qint64 roomId, int position, const ChatMemberRecord& member) {
    db_.prepare(
           "INSERT INTO chat_members (room_id, user_id, position, role, left_room, "
           "last_read_seq, pinned_at, archived_at, marked_unread, muted_until, last_hidden_at, "
           "thread_reads) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
           "ON CONFLICT (room_id, user_id) DO UPDATE SET position = ?3, role = ?4, "
           "left_room = ?5, last_read_seq = ?6, pinned_at = ?7, archived_at = ?8, "
           "marked_unread = ?9, muted_until = ?10, last_hidden_at = ?11, thread_reads = ?12")
        .bind(1, roomId)
        .bind(2, member.userId)
        .bind(3, qint64(position))
        .bind(4, member.role)
        .bind(5, flag(member.left))
        .bind(6, member.lastReadSeq)
        .bind(7, member.pinnedAt)
        .bind(8, member.archivedAt)
        .bind(9, flag(member.markedUnread))
        .bind(10, member.mutedUntil)
        .bind(11, member.lastHiddenAt)
        .bind(12, jsonText(threadReadsJson(member.threadReadSeq)))
        .run();
}

// On conflict the columns that say where a message belongs and where it came from stay as first
// stored: room, position, seq, sender, client id, reply target, thread root, creation time, and
// the mention_all and forwarded flags. A later save with another position therefore moves nothing.
// A field that becomes editable must be added to the UPDATE list, or its change is lost on the
// next load.
void ChatRows::saveMessage(const ChatMessageRecord& m, int position) {
    db_.prepare(
           "INSERT INTO chat_messages (id, room_id, position, seq, sender_id, client_id, kind, "
           "text, media, reply_to_id, mentions, mention_all, forwarded, extra, deleted, "
           "deleted_at, created_at, edited_at, reactions, reacted_at, poll, votes, poll_closed, "
           "thread_root_id, replies, last_reply_at, participants, thread_changed_at, followers, "
           "hidden_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
           "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30) "
           "ON CONFLICT (id) DO UPDATE SET kind = ?7, text = ?8, media = ?9, mentions = ?11, "
           "extra = ?14, deleted = ?15, deleted_at = ?16, edited_at = ?18, reactions = ?19, "
           "reacted_at = ?20, poll = ?21, votes = ?22, poll_closed = ?23, replies = ?25, "
           "last_reply_at = ?26, participants = ?27, thread_changed_at = ?28, followers = ?29, "
           "hidden_by = ?30")
        .bind(1, m.id)
        .bind(2, m.roomId)
        .bind(3, qint64(position))
        .bind(4, m.seq)
        .bind(5, m.senderId)
        .bind(6, m.clientId)
        .bind(7, m.kind)
        .bind(8, m.text)
        .bind(9, jsonText(m.media))
        .bind(10, m.replyToId)
        .bind(11, jsonText(idList(m.mentions)))
        .bind(12, flag(m.mentionAll))
        .bind(13, flag(m.forwarded))
        .bind(14, jsonText(m.extra))
        .bind(15, flag(m.deleted))
        .bind(16, m.deletedAt)
        .bind(17, m.createdAt)
        .bind(18, m.editedAt)
        .bind(19, jsonText(userTexts(m.reactions)))
        .bind(20, m.reactedAt)
        .bind(21, jsonText(m.poll))
        .bind(22, jsonText(votesJson(m.votes)))
        .bind(23, flag(m.pollClosed))
        .bind(24, m.threadRootId)
        .bind(25, m.replies)
        .bind(26, m.lastReplyAt)
        .bind(27, jsonText(idList(m.participants)))
        .bind(28, m.threadChangedAt)
        .bind(29, jsonText(idList(m.followers)))
        .bind(30, jsonText(userTexts(m.hiddenBy)))
        .run();
}

// The upsert leaves the owner, the token hash and the bytes of an existing row alone. Replacing
// the whole row instead would wipe bytes that saveMediaBytes had already stored.
void ChatRows::saveMedia(const ChatMediaRecord& media) {
    db_.prepare(
           "INSERT INTO chat_media (id, owner_id, meta, upload_token_hash, signed_headers, "
           "received_bytes, completed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
           "ON CONFLICT (id) DO UPDATE SET meta = ?3, signed_headers = ?5, "
           "received_bytes = ?6, completed = ?7")
        .bind(1, media.id)
        .bind(2, media.ownerId)
        .bind(3, jsonText(media.meta))
        .bind(4, media.uploadTokenHash)
        .bind(5, jsonText(media.signedHeaders))
        .bind(6, media.receivedBytes)
        .bind(7, flag(media.completed))
        .run();
}

// This only updates, so saveMedia must have created the row first; for an unknown id the statement
// matches nothing. Here the id is the second parameter, not the first.
void ChatRows::saveMediaBytes(const QString& mediaId, const QByteArray& bytes) {
    db_.prepare("UPDATE chat_media SET bytes = ?1 WHERE id = ?2")
        .bindBlob(1, bytes)
        .bind(2, mediaId)
        .run();
}

QByteArray ChatRows::mediaBytes(const QString& mediaId) const {
    auto query = db_.prepare("SELECT bytes FROM chat_media WHERE id = ?1");
    query.bind(1, mediaId);
    // An unknown id gives an empty array rather than an error.
    return query.step() ? query.blob(0) : QByteArray();
}

// One row per user: a later time replaces the earlier one, and the times are not compared.
void ChatRows::saveLastSeen(qint64 userId, const QString& at) {
    db_.prepare(
           "INSERT INTO chat_last_seen (user_id, at) VALUES (?1, ?2) "
           "ON CONFLICT (user_id) DO UPDATE SET at = ?2")
        .bind(1, userId)
        .bind(2, at)
        .run();
}

// Reads the rooms first, then hands each member and message row to its room, so three queries do
// the work however many rooms there are. Ordering by position makes each message's place in the
// vector match the order it was created in. The main and threads index lists of a room are not
// columns and are not filled here.
std::vector<ChatRoomRecord> ChatRows::loadRooms() const {
    std::vector<ChatRoomRecord> rooms;
    // Maps a room id to its index in rooms. Indexes stay right while the vector grows, whereas
    // pointers to its elements could dangle after a push_back.
    std::map<qint64, size_t> byId;
    auto roomRows = db_.prepare(
        "SELECT id, kind, name, description, last_seq, last_deleted_at, last_edited_at, "
        "last_reaction_at, last_thread_at, who_can_post, disappear_after, pins "
        "FROM chat_rooms ORDER BY id");
    while (roomRows.step()) {
        ChatRoomRecord room;
        room.id = roomRows.int64(0);
        room.kind = roomRows.text(1);
        room.name = roomRows.optionalText(2);
        room.description = roomRows.text(3);
        room.lastSeq = roomRows.int64(4);
        room.lastDeletedAt = roomRows.optionalText(5);
        room.lastEditedAt = roomRows.optionalText(6);
        room.lastReactionAt = roomRows.optionalText(7);
        room.lastThreadAt = roomRows.optionalText(8);
        room.whoCanPost = roomRows.text(9);
        room.disappearAfter = roomRows.int64(10);
        room.pins = pinsOf(jsonColumn(roomRows, 11));
        // Taken before the push_back, so size() is the index the room is about to get: rooms 3 and
        // 8 map to 0 and 1.
        byId[room.id] = rooms.size();
        rooms.push_back(std::move(room));
    }
    auto memberRows = db_.prepare(
        "SELECT room_id, user_id, role, left_room, last_read_seq, pinned_at, archived_at, "
        "marked_unread, muted_until, last_hidden_at, thread_reads "
        "FROM chat_members ORDER BY room_id, position");
    while (memberRows.step()) {
        ChatMemberRecord member;
        member.userId = memberRows.int64(1);
        member.role = memberRows.text(2);
        member.left = memberRows.int64(3) != 0;
        member.lastReadSeq = memberRows.int64(4);
        member.pinnedAt = memberRows.optionalText(5);
        member.archivedAt = memberRows.optionalText(6);
        member.markedUnread = memberRows.int64(7) != 0;
        member.mutedUntil = memberRows.optionalText(8);
        member.lastHiddenAt = memberRows.optionalText(9);
        member.threadReadSeq = threadReadsOf(jsonColumn(memberRows, 10));
        // The room id serves only to pick the room and is not kept in the member. at() throws for
        // a row whose room was not loaded, so a stray row stops the load instead of being skipped.
        rooms[byId.at(memberRows.int64(0))].members.push_back(std::move(member));
    }
    auto messageRows = db_.prepare(
        "SELECT id, room_id, seq, sender_id, client_id, kind, text, media, reply_to_id, "
        "mentions, mention_all, forwarded, extra, deleted, deleted_at, created_at, edited_at, "
        "reactions, reacted_at, poll, votes, poll_closed, thread_root_id, replies, "
        "last_reply_at, participants, thread_changed_at, followers, hidden_by "
        "FROM chat_messages ORDER BY room_id, position");
    while (messageRows.step()) {
        // Columns count from 0 in SELECT order, while bind parameters count from 1 in INSERT
        // order. Position is used for sorting but not selected, so the gap is not constant: text
        // is bound as ?8 and read as column 6.
        const Statement& row = messageRows;
        ChatMessageRecord m;
        m.id = row.text(0);
        m.roomId = row.int64(1);
        m.seq = row.int64(2);
        m.senderId = row.int64(3);
        m.clientId = row.text(4);
        m.kind = row.text(5);
        m.text = row.optionalText(6);
        m.media = jsonColumn(row, 7);
        m.replyToId = row.optionalText(8);
        m.mentions = idsOf<std::vector<qint64>>(jsonColumn(row, 9));
        m.mentionAll = row.int64(10) != 0;
        m.forwarded = row.int64(11) != 0;
        m.extra = jsonColumn(row, 12);
        m.deleted = row.int64(13) != 0;
        m.deletedAt = row.optionalText(14);
        m.createdAt = row.text(15);
        m.editedAt = row.optionalText(16);
        m.reactions = userTextsOf(jsonColumn(row, 17));
        m.reactedAt = row.optionalText(18);
        m.poll = jsonColumn(row, 19);
        m.votes = votesOf(jsonColumn(row, 20));
        m.pollClosed = row.int64(21) != 0;
        m.threadRootId = row.optionalText(22);
        m.replies = row.int64(23);
        m.lastReplyAt = row.optionalText(24);
        m.participants = idsOf<std::vector<qint64>>(jsonColumn(row, 25));
        m.threadChangedAt = row.optionalText(26);
        // Followers go into a set, unlike participants, whose stored order matters because
        // noteSent keeps the latest replier first.
        m.followers = idsOf<std::set<qint64>>(jsonColumn(row, 27));
        m.hiddenBy = userTextsOf(jsonColumn(row, 28));
        rooms[byId.at(m.roomId)].messages.push_back(std::move(m));
    }
    return rooms;
}

// Loads the upload records without their bytes, which stay in the database until mediaBytes asks
// for them.
std::vector<ChatMediaRecord> ChatRows::loadMedia() const {
    std::vector<ChatMediaRecord> out;
    // An upsert keeps a row's rowid, so uploads come back in the order they were first saved, even
    // if some were updated later.
    auto rows = db_.prepare(
        "SELECT id, owner_id, meta, upload_token_hash, signed_headers, received_bytes, "
        "completed FROM chat_media ORDER BY rowid");
    while (rows.step()) {
        ChatMediaRecord media;
        media.id = rows.text(0);
        media.ownerId = rows.int64(1);
        media.meta = jsonColumn(rows, 2);
        media.uploadTokenHash = rows.text(3);
        media.signedHeaders = jsonColumn(rows, 4);
        media.receivedBytes = rows.int64(5);
        media.completed = rows.int64(6) != 0;
        out.push_back(std::move(media));
    }
    return out;
}

// No order is requested because the result is a hash keyed by user id.
QHash<qint64, QString> ChatRows::loadLastSeen() const {
    QHash<qint64, QString> out;
    auto rows = db_.prepare("SELECT user_id, at FROM chat_last_seen");
    while (rows.step()) {
        out.insert(rows.int64(0), rows.text(1));
    }
    return out;
}

}  // namespace orbelin::devserver
