/*
 * Builds chat records with predictable values, opens a store in a temporary folder, and reads
 * single values back with plain SQL. Tests fill the store from the record builders and then query
 * its database directly, so what they check does not depend on the store's own reading methods.
 * Times all come from one fixed base, which keeps results the same on every run.
 * `StoreFixture::open` has to be called before its `store` is used.
 */
#pragma once

#include "core/base/timestamp.h"
#include "core/db/database.h"
#include "core/db/database_factory.h"
#include "core/db/statement.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/store/chat_store.h"
#include "features/chats/data/store/row_binding.h"

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace orbelin::chats::test {

// The default owner of an opened store and the sender of pending messages, so the two have to stay
// the same user.
constexpr qint64 me = 7;
constexpr qint64 other = 42;

// Seconds after a fixed moment: `at(3)` is 1714557603000 in milliseconds.
inline core::Timestamp at(qint64 second) {
    return core::Timestamp::fromMillis(1'714'557'600'000 + second * 1000);
}

inline ChatMessage sentMessage(qint64 room, const QString& id, qint64 seq, qint64 sender,
                               const QString& clientId,
                               const QString& text = QStringLiteral("hi")) {
    ChatMessage m;
    m.id = id;
    m.roomId = room;
    m.seq = seq;
    m.senderId = sender;
    m.clientId = clientId;
    m.text = text;
    // The time follows `seq`, so ordering by either gives the same result.
    m.createdAt = at(seq);
    m.status = MessageStatus::sent;
    return m;
}

// A pending message has no server id or `seq` set, so its time is passed in and `clientId` is what
// identifies it.
inline ChatMessage pendingMessage(qint64 room, const QString& clientId, qint64 second,
                                  const QString& text = QStringLiteral("draft")) {
    ChatMessage m;
    m.roomId = room;
    m.senderId = me;
    m.clientId = clientId;
    m.text = text;
    m.createdAt = at(second);
    m.status = MessageStatus::pending;
    return m;
}

inline LastMessagePreview previewOf(qint64 seq, qint64 sender, const QString& text) {
    LastMessagePreview p;
    p.seq = seq;
    p.senderId = sender;
    p.text = text;
    p.createdAt = at(seq);
    return p;
}

// With `lastSeq` 0 the room is empty and has no preview. Otherwise the last message is the peer's
// and already read, so a test that wants unread messages must lower `myLastReadSeq`.
inline ChatRoom directRoom(qint64 id, qint64 peerId, qint64 lastSeq = 0) {
    ChatRoom r;
    r.id = id;
    r.kind = ChatKind::direct;
    PeerUser peer;
    peer.id = peerId;
    peer.displayName = QStringLiteral("Peer %1").arg(peerId);
    r.peer = peer;
    r.myRole = MemberRole::member;
    r.lastSeq = lastSeq;
    r.myLastReadSeq = lastSeq;
    r.updatedAt = at(lastSeq);
    if (lastSeq > 0) {
        r.lastMessage = previewOf(lastSeq, peerId, QStringLiteral("last"));
    }
    return r;
}

inline ChatRoom groupRoom(qint64 id, const QString& name, qint64 lastSeq = 0) {
    // Peer id 0 is only a filler and the peer is removed next, but a preview made here keeps 0 as
    // its sender.
    ChatRoom r = directRoom(id, 0, lastSeq);
    r.peer.reset();
    r.kind = ChatKind::group;
    r.name = name;
    return r;
}

// One value of a query with positional arguments; NULL when there is no row.
inline RowValue scalar(core::db::Database& db, const std::string& sql,
                       const std::vector<RowValue>& args = {}) {
    core::db::Statement statement = db.prepare(sql);
    for (size_t i = 0; i < args.size(); ++i) {
        // SQLite numbers parameters from 1, the vector from 0.
        store::bindValue(statement, static_cast<int>(i) + 1, args[i]);
    }
    if (!statement.step()) {
        return std::monostate{};
    }
    return store::columnValue(statement, 0);
}

// `std::get` throws when the value holds another type, so a missing row ends in an exception and
// not in a 0.
inline qint64 intOf(const RowValue& value) {
    return std::get<std::int64_t>(value);
}
inline QString textOf(const RowValue& value) {
    return std::get<QString>(value);
}

inline RowValue messageColumn(ChatStore& store, const QString& clientId,
                              const std::string& column) {
    // A column name can't be bound as a parameter, so it is joined into the text; the client id is
    // bound.
    return scalar(store.database(), "SELECT " + column + " FROM messages WHERE client_id = ?",
                  {clientId});
}

// The default condition "1" is true for every row. `count(*)` gives a row even for an empty table,
// so the result is 0 there.
inline qint64 countOf(ChatStore& store, const std::string& table, const std::string& where = "1") {
    return intOf(scalar(store.database(), "SELECT count(*) FROM " + table + " WHERE " + where));
}

// A store in a fresh temporary folder, with an outbox folder inside it.
struct StoreFixture {
    // Declared first so that it is destroyed last: the folder is deleted after the fixture has let
    // go of its store.
    QTemporaryDir dir;
    core::db::DatabaseFactory factory;
    std::shared_ptr<ChatStore> store;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString outbox() const { return dir.filePath(QStringLiteral("chat_outbox")); }

    // One file per user, such as chat_7.db. On a second call the earlier store is held until the
    // new one has opened.
    ChatStore& open(qint64 userId = me) {
        store = ChatStore::open(factory, path(QStringLiteral("chat_%1.db").arg(userId)), outbox(),
                                userId);
        return *store;
    }
};

inline void writeFile(const QString& path, const QByteArray& bytes = QByteArray("x")) {
    QFile file(path);
    // Existing content is replaced. A failed open is silent and writes nothing.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

}  // namespace orbelin::chats::test

namespace orbelin::chats::test {

inline MediaItem mediaItem(const QString& id) {
    MediaItem item;
    item.id = id;
    item.kind = ChatMediaKind::image;
    item.url = QStringLiteral("https://media.example/%1").arg(id);
    item.size = 10;
    item.mime = QStringLiteral("image/jpeg");
    // An hour after `at(0)`, so later than any message whose `seq` is below 3600.
    item.expiresAt = at(3600);
    return item;
}

inline ReplyPreview quoteOf(const QString& id, const QString& text) {
    ReplyPreview quote;
    quote.id = id;
    quote.senderId = other;
    quote.text = text;
    return quote;
}

}  // namespace orbelin::chats::test
