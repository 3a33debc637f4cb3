/*
 * Checks how ChatStore's reads and row updates behave against a real database. A test function
 * opens its own StoreFixture, so functions share no rows. Rows go in through the store's own write
 * calls and are read back through its queries; where the stored form matters, the helpers read the
 * raw column or run plain SQL. List results are cut down to ids or keys, so a single comparison
 * covers both which rows come back and in what order. Many expectations depend on the calls before
 * them, so the steps inside a function can't be reordered freely.
 */
#include "core/db/database.h"
#include "core/db/db_error.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/store/chat_schema.h"
#include "features/chats/data/store/chat_store.h"
#include "store_test_support.h"

#include <QtCore/QDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using namespace orbelin::chats::test;

namespace {

// Keeps the order the query gave, so comparing the result checks sorting as well as filtering.
std::vector<qint64> idsOf(const std::vector<ChatRoom>& rooms) {
    std::vector<qint64> ids;
    for (const ChatRoom& r : rooms) {
        ids.push_back(r.id);
    }
    return ids;
}

// A message goes by its id when it has one and by its client id otherwise. In the lists below,
// sent messages therefore show up as "m4" or "t7" and unsent ones as "u1", though the sent ones
// have client ids such as "c4" too.
QStringList keysOf(const std::vector<ChatMessage>& messages) {
    QStringList keys;
    for (const ChatMessage& m : messages) {
        keys << m.id.value_or(m.clientId);
    }
    return keys;
}

// Nothing here touches the disk: the path is only recorded, so a test may name a file that was
// never written.
PendingUpload upload(const QString& path) {
    PendingUpload u;
    u.attachment.kind = ChatMediaKind::image;
    u.attachment.path = path;
    u.attachment.mime = QStringLiteral("image/jpeg");
    u.attachment.size = 3;
    return u;
}

// The client id belongs to the edit, not to the message being edited; pending edits are looked up
// and cleared by it. The second becomes the creation time, which decides the order in
// pendingEdits.
PendingEdit edit(const QString& clientId, qint64 second) {
    PendingEdit e;
    e.clientId = clientId;
    e.text = QStringLiteral("edited");
    e.createdAt = at(second);
    return e;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test. A slot whose
// name ends in _data isn't a test itself: it fills the table for the slot of the same name, which
// then runs once per row.
class TstChatStoreQueries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins come first, the latest pin leading: 8 (pinned at 200) stands before 7 (at 100) although
    // 7 has the later activity. The rest follow by activity, newest first, with ties broken by the
    // higher id: 3, 2, 1. Room 4, with no last message, comes at the end.
    void roomListFiltersAndOrder() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other, 1));  // oldest activity
        store.upsertRoom(directRoom(2, other, 5));
        store.upsertRoom(directRoom(3, other, 5));  // same time: higher id first
        store.upsertRoom(directRoom(4, other, 0));  // no last message, a failed unsent one
        store.upsertRoom(directRoom(5, other, 0));  // nothing: not listed
        store.upsertRoom(directRoom(6, other, 9));  // hidden: never listed
        store.upsertRoom(directRoom(7, other, 2));  // pinned early
        store.upsertRoom(directRoom(8, other, 1));  // pinned late
        // Rooms 4 and 5 are stored alike, so this unsent row is the one thing that gets room 4
        // listed. It is marked failed to show that a failed message counts too.
        store.insertOutgoing({pendingMessage(4, QStringLiteral("u4"), 0)});
        store.markMessageFailed(QStringLiteral("u4"));
        // Has to come after the room's upsert, since upserting a hidden room brings it back, as
        // draftsAndHiddenRooms shows.
        store.hideRoom(6);
        ChatPrefs pin;
        pin.pinnedAt = at(100);
        store.saveRoomPrefs(7, pin);
        pin.pinnedAt = at(200);
        store.saveRoomPrefs(8, pin);
        QCOMPARE(idsOf(store.listRooms()), (std::vector<qint64>{8, 7, 3, 2, 1, 4}));
    }

    // The room holds two sequences that must not mix: the main timeline with seq 1 to 5, and the
    // thread under m2 with seq 6 to 8. Each has unsent messages of its own.
    void timelinePagesAndThreads() {
        StoreFixture f;
        ChatStore& store = f.open();
        std::vector<ChatMessage> page;
        for (qint64 seq = 1; seq <= 5; ++seq) {
            page.push_back(sentMessage(1, QStringLiteral("m%1").arg(seq), seq, other,
                                       QStringLiteral("c%1").arg(seq)));
        }
        for (qint64 seq = 6; seq <= 8; ++seq) {
            ChatMessage reply = sentMessage(1, QStringLiteral("t%1").arg(seq), seq, other,
                                            QStringLiteral("ct%1").arg(seq));
            reply.threadRootId = QStringLiteral("m2");
            page.push_back(reply);
        }
        store.upsertMessages(1, page);
        // Inserted with the later time first, so that finding u1 before u2 below proves sorting by
        // time and not by insertion.
        store.insertOutgoing({pendingMessage(1, QStringLiteral("u2"), 20),
                              pendingMessage(1, QStringLiteral("u1"), 10)});
        ChatMessage threadDraft = pendingMessage(1, QStringLiteral("ut"), 30);
        // At time 30 this is the newest unsent message in the room, so it would end the main
        // timeline if thread messages leaked into it.
        threadDraft.threadRootId = QStringLiteral("m2");
        store.insertOutgoing({threadDraft});

        // The limit counts sent messages only. The two newest, m4 and m5, are followed by all
        // unsent ones of the main timeline, so four rows come back for a limit of 2.
        QCOMPARE(keysOf(store.recentMessages(1, 2)),
                 (QStringList{QStringLiteral("m4"), QStringLiteral("m5"), QStringLiteral("u1"),
                              QStringLiteral("u2")}));
        // Hidden messages are dropped before the limit applies: with m5 gone the page reaches back
        // to m3 and doesn't shrink to one sent message.
        store.hideMessage(1, QStringLiteral("m5"), true);
        QCOMPARE(keysOf(store.recentMessages(1, 2)),
                 (QStringList{QStringLiteral("m3"), QStringLiteral("m4"), QStringLiteral("u1"),
                              QStringLiteral("u2")}));
        // The thread pages the same way: the last two of its three replies, then its own unsent
        // message, without u1 and u2.
        QCOMPARE(keysOf(store.threadMessages(1, QStringLiteral("m2"), 2)),
                 (QStringList{QStringLiteral("t7"), QStringLiteral("t8"), QStringLiteral("ut")}));
        // Still 5 although m5 is hidden, so the bounds count hidden messages. It isn't 8 either,
        // because without a thread root the replies are left out.
        QCOMPARE(store.maxSeq(1), std::optional<qint64>(5));
        QCOMPARE(store.minSeq(1), std::optional<qint64>(1));
        QCOMPARE(store.maxSeq(1, QStringLiteral("m2")), std::optional<qint64>(8));
        QCOMPARE(store.minSeq(1, QStringLiteral("m2")), std::optional<qint64>(6));
        // A room without messages has no bound at all, which is different from a bound of 0.
        QCOMPARE(store.maxSeq(2), std::optional<qint64>());

        QVERIFY(store.visibleMessagesByIds(1, {}).empty());
        // Unknown and hidden ids are simply absent from the result, while a thread reply such as
        // t6 is found like a main message.
        const auto found =
            store.visibleMessagesByIds(1, {QStringLiteral("m1"), QStringLiteral("m5"),
                                           QStringLiteral("t6"), QStringLiteral("nope")});
        QCOMPARE(found.size(), size_t{2});  // m5 is hidden
        QVERIFY(found.count(QStringLiteral("m1")) && found.count(QStringLiteral("t6")));
        // Unlike the lookup above, this one returns hidden messages. The id counts only together
        // with its room, so the same id in room 2 finds nothing.
        QCOMPARE(store.messageById(1, QStringLiteral("m5"))->id,
                 std::optional<QString>(QStringLiteral("m5")));
        QVERIFY(!store.messageById(2, QStringLiteral("m5")));
    }

    // Read markers only move forward and my own stops at the room's last message, seq 10 here: 50
    // is cut to 10, and a later 3 changes nothing. The peer's marker likewise stays at 7 when 2
    // arrives.
    void readMarkersAndBlocks() {
        StoreFixture f;
        ChatStore& store = f.open();
        ChatRoom room = directRoom(1, other, 10);
        room.myLastReadSeq = 4;
        store.upsertRoom(room);
        store.advanceMyReadSeq(1, 50);
        QCOMPARE(store.roomById(1)->myLastReadSeq, qint64{10});
        store.advanceMyReadSeq(1, 3);
        QCOMPARE(store.roomById(1)->myLastReadSeq, qint64{10});
        store.advancePeerReadSeq(1, 7);
        store.advancePeerReadSeq(1, 2);
        QCOMPARE(store.roomById(1)->peerLastReadSeq, qint64{7});

        store.markBlockedByThem(1);
        QCOMPARE(store.roomById(1)->blocked, std::optional<BlockedBy>(BlockedBy::them));
        store.clearBlockedByThem(1);
        QVERIFY(!store.roomById(1)->blocked);
        // My own block outranks theirs. With it in place, neither marking nor clearing a block by
        // them may change the stored value.
        store.setBlockedForPeer(other, BlockedBy::me);
        store.markBlockedByThem(1);
        store.clearBlockedByThem(1);
        QCOMPARE(store.roomById(1)->blocked, std::optional<BlockedBy>(BlockedBy::me));
    }

    // The cursor travels as a plain int, which test data can carry without declaring the enum as a
    // metatype.
    void roomColumnsAndCursors_data() {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("column");
        QTest::newRow("edits") << int(RoomCursor::lastEdited) << QStringLiteral("last_edited_at");
        QTest::newRow("reactions")
            << int(RoomCursor::lastReaction) << QStringLiteral("last_reaction_at");
        QTest::newRow("hides") << int(RoomCursor::lastHidden) << QStringLiteral("last_hidden_at");
        QTest::newRow("threads") << int(RoomCursor::lastThread) << QStringLiteral("last_thread_at");
    }

    void roomColumnsAndCursors() {
        QFETCH(int, cursor);
        QFETCH(QString, column);
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other, 1));
        // Has six fraction digits, so a detour through a time type with only milliseconds would
        // lose the last three and fail the comparisons.
        const QString stamp = QStringLiteral("2024-05-01T10:00:00.123456Z");
        store.setRoomCursor(1, static_cast<RoomCursor>(cursor), stamp);
        const ChatRoom room = *store.roomById(1);
        // Indexed by the numeric value of RoomCursor, so the order here must follow the enum.
        const std::optional<QString> cursors[] = {room.lastEditedAt, room.lastReactionAt,
                                                  room.lastHiddenAt, room.lastThreadAt};
        // The chosen cursor holds the stamp and the other three stay empty, which catches a write
        // that lands in a neighbouring column.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(cursors[i], i == cursor ? std::optional(stamp) : std::nullopt);
        }
        // Reads the column by name, because a write and a read that both used the same wrong
        // column would still agree with each other. The name is joined into the SQL since a column
        // name can't be a bound parameter; it comes from the table above.
        QCOMPARE(textOf(scalar(store.database(), "SELECT " + column.toStdString() + " FROM rooms")),
                 stamp);

        store.setLastDeletedAt(1, stamp);
        store.setMutedUntil(1, QStringLiteral("forever"));
        QCOMPARE(store.roomById(1)->lastDeletedAt, std::optional(stamp));
        QCOMPARE(store.roomById(1)->mutedUntil, std::optional<QString>(QStringLiteral("forever")));
        ChatPrefs prefs;
        prefs.markedUnread = true;
        prefs.archivedAt = at(5);
        store.saveRoomPrefs(1, prefs, false);  // the mute stays
        QCOMPARE(store.roomById(1)->mutedUntil, std::optional<QString>(QStringLiteral("forever")));
        QVERIFY(store.roomById(1)->markedUnread);
        QCOMPARE(store.roomById(1)->archivedAt, std::optional(at(5)));
        store.clearAllMarkedUnread();
        QVERIFY(!store.roomById(1)->markedUnread);
        // Without the third argument the mute is written along with the other preferences, so
        // empty preferences clear it.
        store.saveRoomPrefs(1, ChatPrefs{});
        QVERIFY(!store.roomById(1)->mutedUntil);
    }

    void draftsAndHiddenRooms() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other, 1));
        store.upsertMessages(
            1, {sentMessage(1, QStringLiteral("m1"), 1, other, QStringLiteral("c1"))});
        // The whole JSON is kept and returned by draftText, while the room's draft holds only its
        // text field.
        const QString json = QStringLiteral("{\"text\":\"hello\",\"mentions\":[]}");
        store.saveDraft(1, json);
        QCOMPARE(store.draftText(1), std::optional(json));
        QCOMPARE(store.roomById(1)->draft, std::optional<QString>(QStringLiteral("hello")));
        // Saving a draft must leave the connection at full durability for the writes that follow.
        QCOMPARE(store.database().durability(), core::db::Durability::full);
        // A draft of blanks counts as none, so it removes the saved one. Removing again when
        // nothing is left is allowed.
        store.saveDraft(1, QStringLiteral("   "));
        QVERIFY(!store.draftText(1));
        store.saveDraft(1, std::nullopt);
        QVERIFY(!store.draftText(99));

        QVERIFY(!store.isRoomHidden(1));
        QVERIFY(!store.isRoomHidden(99));
        // Hiding deletes the room's messages (one here) but remembers that the room is hidden. It
        // then drops out of both the room list and the backup until a new upsert restores it.
        store.hideRoom(1);
        QVERIFY(store.isRoomHidden(1));
        QCOMPARE(countOf(store, "messages"), qint64{0});
        QVERIFY(store.listRooms().empty());
        QVERIFY(store.backupRooms().empty());
        store.upsertRoom(directRoom(1, other, 1));
        QCOMPARE(store.backupRooms().size(), size_t{1});
    }

    // Covers updates that write one column of an existing message. Poll results are taken only by
    // a message of kind poll; for the text message the call leaves the column empty.
    void messageColumnsUpdates() {
        StoreFixture f;
        ChatStore& store = f.open();
        ChatMessage poll = sentMessage(1, QStringLiteral("p"), 1, other, QStringLiteral("cp"));
        poll.kind = MessageKind::poll;
        ChatMessage text = sentMessage(1, QStringLiteral("t"), 2, other, QStringLiteral("ct"));
        store.upsertMessages(1, {poll, text});
        PollResults results = PollResults::empty(2);
        results.total = 1;
        store.setPollResults(1, QStringLiteral("p"), results);
        store.setPollResults(1, QStringLiteral("t"), results);  // not a poll
        QCOMPARE(store.messageById(1, QStringLiteral("p"))->pollResults, std::optional(results));
        QVERIFY(!store.messageById(1, QStringLiteral("t"))->pollResults);

        store.setReactions(1, QStringLiteral("t"), {ReactionCount{QStringLiteral("👍"), 2, true}});
        QCOMPARE(store.messageById(1, QStringLiteral("t"))->reactions.size(), size_t{1});
        // An empty list has to be stored as no value. Only the raw column can show this, as the
        // message would read back with no reactions either way.
        store.setReactions(1, QStringLiteral("t"), {});
        QVERIFY(std::holds_alternative<std::monostate>(
            messageColumn(store, QStringLiteral("ct"), "reactions")));
        ThreadInfo thread;
        thread.replies = 3;
        store.setThreadInfo(1, QStringLiteral("t"), thread);
        QCOMPARE(store.messageById(1, QStringLiteral("t"))->thread->replies, qint64{3});
    }

    void outboxRows() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other, 1));
        QDir().mkpath(f.outbox() + QStringLiteral("/a"));
        ChatMessage photo = pendingMessage(1, QStringLiteral("u1"), 50);
        // One file inside the outbox folder and one outside it, because their paths are stored
        // differently.
        photo.uploads = {upload(f.outbox() + QStringLiteral("/a/b.jpg")),
                         upload(f.path(QStringLiteral("elsewhere.jpg")))};
        store.insertOutgoing({photo, pendingMessage(1, QStringLiteral("u0"), 40)});
        QCOMPARE(store.database().durability(), core::db::Durability::full);
        QCOMPARE(store.roomById(1)->updatedAt, at(40));  // the last one inserted
        // A path inside the outbox is stored relative to that folder and made absolute again on
        // reading. The path outside comes back unchanged.
        QVERIFY(textOf(messageColumn(store, QStringLiteral("u1"), "media"))
                    .contains(QStringLiteral("\"path\":\"a/b.jpg\"")));
        QCOMPARE(store.unsentByClientId(QStringLiteral("u1"))->uploads[0].attachment.path,
                 f.outbox() + QStringLiteral("/a/b.jpg"));
        QCOMPARE(store.unsentByClientId(QStringLiteral("u1"))->uploads[1].attachment.path,
                 f.path(QStringLiteral("elsewhere.jpg")));
        // Sorted by time, 40 before 50, although u1 was inserted first.
        QCOMPARE(keysOf(store.pendingOutgoing()),
                 (QStringList{QStringLiteral("u0"), QStringLiteral("u1")}));
        // The first taken in the same order; twice, as the statement is reused half read.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(store.firstPendingOutgoing([](const ChatMessage&) { return true; })->clientId,
                     QStringLiteral("u0"));
            // The predicate turns down u0, so the search must read on to the next row in the same
            // order.
            QCOMPARE(
                store.firstPendingOutgoing([](const ChatMessage& m) { return !m.uploads.empty(); })
                    ->clientId,
                QStringLiteral("u1"));
        }
        QVERIFY(!store.firstPendingOutgoing([](const ChatMessage&) { return false; }));
        QCOMPARE(keysOf(store.unsentWithMedia()), QStringList{QStringLiteral("u1")});
        QCOMPARE(store.roomIdOfPending(QStringLiteral("u1")), std::optional<qint64>(1));

        // Uploads are replaced by position. Index 5 in a list of two must be ignored and may
        // neither fail nor lengthen the list.
        store.setPendingUpload(QStringLiteral("u1"), 0,
                               upload(f.outbox() + QStringLiteral("/a/b.jpg"))
                                   .copyWith(QStringLiteral("media-1"), std::nullopt, 2));
        store.setPendingUpload(QStringLiteral("u1"), 5,
                               upload(QStringLiteral("/x")));  // out of range
        QCOMPARE(store.unsentByClientId(QStringLiteral("u1"))->uploads.size(), size_t{2});
        QCOMPARE(store.unsentByClientId(QStringLiteral("u1"))->uploads[0].mediaId,
                 std::optional<QString>(QStringLiteral("media-1")));

        // A failed message is still unsent, so unsentByClientId finds it, but it is no longer
        // pending, so roomIdOfPending doesn't.
        store.markMessageFailed(QStringLiteral("u1"));
        QCOMPARE(store.unsentByClientId(QStringLiteral("u1"))->status, MessageStatus::failed);
        QVERIFY(!store.roomIdOfPending(QStringLiteral("u1")));
        // Resetting returns the message to pending with its failure counts at zero. The media id
        // survives, so what was recorded for the upload isn't lost.
        store.resetFailedToPending(QStringLiteral("u1"));
        ChatMessage back = *store.unsentByClientId(QStringLiteral("u1"));
        QCOMPARE(back.status, MessageStatus::pending);
        QCOMPARE(back.uploads[0].mediaId,
                 std::optional<QString>(QStringLiteral("media-1")));  // kept
        QCOMPARE(back.uploads[0].failures, qint64{0});
        // With the second argument true, failing also drops the media ids, unlike the plain call
        // above.
        store.markMessageFailed(QStringLiteral("u1"), true);
        QVERIFY(!store.unsentByClientId(QStringLiteral("u1"))->uploads[0].mediaId);

        // Also works on a failed row, the state u1 is in by now. It hands back the removed
        // message, and a second call finds nothing.
        const std::optional<ChatMessage> removed = store.deleteUnsent(QStringLiteral("u1"));
        QCOMPARE(removed->clientId, QStringLiteral("u1"));
        QVERIFY(!store.deleteUnsent(QStringLiteral("u1")));
        store.deletePendingByClientId(QStringLiteral("u0"));
        QCOMPARE(countOf(store, "messages"), qint64{0});
        // Room 2 was never stored, so an outgoing message doesn't need its room's row to exist.
        store.insertOutgoing({pendingMessage(1, QStringLiteral("u5"), 5),
                              pendingMessage(2, QStringLiteral("u6"), 6)});
        store.deletePendingInRoom(1);
        QCOMPARE(keysOf(store.pendingOutgoing()), QStringList{QStringLiteral("u6")});
        // A client id that is already taken raises a constraint error; the existing row isn't
        // replaced.
        const std::vector<ChatMessage> again{pendingMessage(2, QStringLiteral("u6"), 6)};
        QVERIFY_THROWS_EXCEPTION(core::db::DbConstraintError, store.insertOutgoing(again));
    }

    // Guards against sorting the stored times as plain text. If a Z follows the digits, ".000Z"
    // sorts after ".000300Z", because Z comes after 0, which would put b before a and likewise e
    // before d.
    void unsentRowsInTimeOrder() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other, 1));
        // Times a millisecond apart and within one; the whole millisecond is stored with
        // three digits, the others with six. Inserted out of order.
        const auto written = [](const char* clientId, qint64 micros) {
            ChatMessage m = pendingMessage(1, QString::fromLatin1(clientId), 1);
            m.createdAt = at(1).plus(std::chrono::microseconds(micros));
            return m;
        };
        // Offsets in microseconds: a, b and c share the first millisecond, d is exactly the next
        // one and e lies just past it. That puts a three-digit time next to a six-digit one on
        // both sides.
        store.insertOutgoing({written("b", 300), written("d", 1000), written("a", 0),
                              written("c", 999), written("e", 1001)});
        const QStringList order = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                   QStringLiteral("d"), QStringLiteral("e")};
        QCOMPARE(keysOf(store.pendingOutgoing()), order);
        QCOMPARE(keysOf(store.recentMessages(1, 10)), order);
        QCOMPARE(store.firstPendingOutgoing([](const ChatMessage&) { return true; })->clientId,
                 QStringLiteral("a"));
        // The pump's query reads the queue from its index, without sorting it.
        core::db::Statement plan = store.database().prepare(
            "EXPLAIN QUERY PLAN SELECT * FROM messages WHERE status = 'pending' ORDER BY " +
            std::string(ChatSchema::unsentOrder));
        QStringList steps;
        while (plan.step()) {
            // Column 3 of SQLite's query plan rows is the readable description of the step.
            steps << plan.text(3);
        }
        // Exactly one step is expected. If SQLite had to sort, the plan would have a further step
        // for a temporary B-tree.
        QCOMPARE(steps, QStringList{QStringLiteral(
                            "SEARCH messages USING INDEX messages_pending_order (status=?)")});
    }

    // Only files inside the outbox folder are ever handed out for deletion.
    void outboxFilesAreConfined() {
        StoreFixture f;
        ChatStore& store = f.open();
        QDir().mkpath(f.outbox() + QStringLiteral("/a"));
        QDir().mkpath(f.path(QStringLiteral("outside")));
        writeFile(f.outbox() + QStringLiteral("/a/b.jpg"));
        writeFile(f.path(QStringLiteral("outside/secret.txt")));
        writeFile(f.path(QStringLiteral("chat_outbox_twin")));
        // The link lies inside the outbox but its target doesn't, so the path must be resolved
        // before it is judged.
        QFile::link(f.path(QStringLiteral("outside/secret.txt")),
                    f.outbox() + QStringLiteral("/link.txt"));
        // The store answers with the canonical path, so the expected value is resolved too;
        // otherwise a link in the path to the test folder would make them differ.
        const QString inside =
            QFileInfo(f.outbox() + QStringLiteral("/a/b.jpg")).canonicalFilePath();
        // A relative path is taken from the outbox folder and an absolute one as it stands; both
        // lead to the same file.
        QCOMPARE(store.outboxFileToDelete(QStringLiteral("a/b.jpg")), std::optional(inside));
        QCOMPARE(store.outboxFileToDelete(f.outbox() + QStringLiteral("/a/b.jpg")),
                 std::optional(inside));
        // Paths that must be refused: climbing out directly or by way of the existing folder a,
        // absolute paths elsewhere, the link, a missing file, the outbox folder itself and an
        // empty path.
        for (const QString& path :
             {QStringLiteral("../outside/secret.txt"), QStringLiteral("a/../../outside/secret.txt"),
              f.path(QStringLiteral("outside/secret.txt")),
              f.path(QStringLiteral("chat_outbox_twin")), f.outbox() + QStringLiteral("/link.txt"),
              QStringLiteral("a/missing.jpg"), f.outbox(), QString()}) {
            QVERIFY2(!store.outboxFileToDelete(path), qPrintable(path));
        }

        // Three paths are at stake, two attachments and a thumbnail. Just the one inside the
        // outbox may be returned, and the others are left out without failing the call.
        ChatMessage photo = pendingMessage(1, QStringLiteral("u1"), 1);
        photo.uploads = {upload(f.outbox() + QStringLiteral("/a/b.jpg")),
                         upload(f.path(QStringLiteral("outside/secret.txt")))};
        photo.uploads[0].attachment.thumbPath = QStringLiteral("../outside/secret.txt");
        store.insertOutgoing({photo});
        QCOMPARE(store.outboxFilesOf(*store.unsentByClientId(QStringLiteral("u1"))),
                 QStringList{inside});

        // Without an outbox folder nothing can be confined, so nothing is handed out.
        core::db::DatabaseFactory factory;
        // The path is the one accepted above, so the absent outbox folder alone accounts for the
        // refusal.
        auto bare = ChatStore::open(factory, f.path(QStringLiteral("chat_8.db")), std::nullopt, 8);
        QVERIFY(!bare->outboxFileToDelete(inside));
    }

    void pendingEditsAndForwardsMatchExactly() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertMessages(1,
                             {sentMessage(1, QStringLiteral("m1"), 1, me, QStringLiteral("c1")),
                              sentMessage(1, QStringLiteral("m2"), 2, me, QStringLiteral("c2")),
                              sentMessage(1, QStringLiteral("m3"), 3, me, QStringLiteral("c3"))});
        // The two ids are chosen against SQL's LIKE, where an underscore matches any character and
        // ASCII case is ignored: the pattern "e_b" would match both "eXb" and "E_B".
        QVERIFY(store.setPendingEdit(1, QStringLiteral("m1"), edit(QStringLiteral("eXb"), 20)));
        QVERIFY(store.setPendingEdit(1, QStringLiteral("m2"), edit(QStringLiteral("E_B"), 10)));
        // A purged message and an unknown one both refuse an edit by returning false. Their edits
        // have time 5 and would lead the list below if they had been stored.
        store.purgeMessageTx(1, QStringLiteral("m3"));
        QVERIFY(!store.setPendingEdit(1, QStringLiteral("m3"),
                                      edit(QStringLiteral("e3"), 5)));  // deleted
        QVERIFY(!store.setPendingEdit(1, QStringLiteral("none"), edit(QStringLiteral("e4"), 5)));
        QCOMPARE(keysOf(store.pendingEdits()),
                 (QStringList{QStringLiteral("m2"), QStringLiteral("m1")}));

        QVERIFY(
            !store.messageWithPendingEdit(QStringLiteral("e_b")));  // no wildcard, no case folding
        QCOMPARE(store.messageWithPendingEdit(QStringLiteral("E_B"))->id,
                 std::optional<QString>(QStringLiteral("m2")));
        // Matches neither id exactly, so both edits must still be there.
        store.clearPendingEdit(QStringLiteral("e_b"));
        QCOMPARE(store.pendingEdits().size(), size_t{2});
        store.clearPendingEdit(QStringLiteral("eXb"));
        QCOMPARE(keysOf(store.pendingEdits()), QStringList{QStringLiteral("m2")});

        // All copies go to room 2; only the room and message they were forwarded from differ.
        auto forwardOf = [](const QString& clientId, qint64 room, const QString& source) {
            ChatMessage m = pendingMessage(2, clientId, 1);
            m.forwarded = true;
            m.forwardOf = MessageRef{room, source};
            return m;
        };
        // Only f1 has the exact source, room 1 and "m_1". The others are near misses: f2 fits the
        // underscore as a wildcard, f3 differs in case, f4 merely starts the same and f5 comes
        // from room 11.
        store.insertOutgoing({forwardOf(QStringLiteral("f1"), 1, QStringLiteral("m_1")),
                              forwardOf(QStringLiteral("f2"), 1, QStringLiteral("mx1")),
                              forwardOf(QStringLiteral("f3"), 1, QStringLiteral("M_1")),
                              forwardOf(QStringLiteral("f4"), 1, QStringLiteral("m_10")),
                              forwardOf(QStringLiteral("f5"), 11, QStringLiteral("m_1")),
                              pendingMessage(2, QStringLiteral("plain"), 1)});
        store.deletePendingForwards(MessageRef{1, QStringLiteral("m_1")});
        QCOMPARE(keysOf(store.pendingOutgoing()),
                 (QStringList{QStringLiteral("f2"), QStringLiteral("f3"), QStringLiteral("f4"),
                              QStringLiteral("f5"), QStringLiteral("plain")}));
        // Without a source, all remaining pending forwards go, whatever they were copied from. The
        // plain message stays because it isn't a forward.
        store.deletePendingForwards(std::nullopt);
        QCOMPARE(keysOf(store.pendingOutgoing()), QStringList{QStringLiteral("plain")});
    }
};

// Runs the tests with a core application only, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TstChatStoreQueries)
#include "tst_chat_store_queries.moc"
