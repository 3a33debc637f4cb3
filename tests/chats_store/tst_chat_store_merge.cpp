/*
 * Merges server pages, room copies, hides, purges and expiry times into a chat store and checks
 * what ends up in its tables. Each test opens its own StoreFixture, so no state passes from one
 * test to the next. Data goes in through the store's own methods, and is read back as model
 * objects and, where the exact stored form matters, as raw column values. Several checks depend on
 * the order of calls, because a later copy must win, lose or be skipped according to what is
 * already stored. Rows are found by server id or by client id, and many cases turn on which of the
 * two matches.
 */
#include "core/base/json.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/store/chat_store.h"
#include "store_test_support.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using namespace orbelin::chats::test;

namespace {

// The room must already be stored, since the result of roomById is dereferenced unchecked. Callers
// dereference the returned optional as well, so they need a room that has a preview.
std::optional<LastMessagePreview> storedPreview(ChatStore& store, qint64 roomId) {
    return store.roomById(roomId)->lastMessage;
}

// Every stored column of every message and room row, in a fixed order.
std::vector<std::vector<RowValue>> storedRows(ChatStore& store) {
    std::vector<std::vector<RowValue>> rows;
    // Rows of all three tables go into one flat list, so a row missing from one table shifts
    // everything after it and the comparison of two stores fails. SELECT * brings columns added to
    // a table later into the comparison by itself.
    for (const char* sql : {"SELECT * FROM messages ORDER BY client_id",
                            "SELECT * FROM rooms ORDER BY id", "SELECT * FROM message_expiry"}) {
        core::db::Statement statement = store.database().prepare(sql);
        while (statement.step()) {
            std::vector<RowValue> row;
            for (int i = 0; i < statement.columnCount(); ++i) {
                row.push_back(store::columnValue(statement, i));
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// A room with sent rows m1..m40, my rows c3, c6, ... among them, and two unsent rows of
// mine, e1 and e2; e2 holds a server id, x9, as a failed resend may.
void fillRoom(ChatStore& store) {
    store.upsertRoom(directRoom(1, other));
    std::vector<ChatMessage> known;
    for (qint64 seq = 1; seq <= 40; ++seq) {
        // Both ids follow from seq, and every third row is mine: seq 6 gives m6, c6 and me, seq 7
        // gives m7, c7 and other. The lambda known in onePageMergesAsItsMessagesOneByOne repeats
        // this rule, so the two must change together.
        known.push_back(sentMessage(1, QStringLiteral("m%1").arg(seq), seq,
                                    seq % 3 == 0 ? me : other, QStringLiteral("c%1").arg(seq)));
    }
    store.upsertMessages(1, known);
    store.insertOutgoing(
        {pendingMessage(1, QStringLiteral("e1"), 50), pendingMessage(1, QStringLiteral("e2"), 51)});
    // Plain SQL puts the server id on the row while it is still one of my unsent rows, without
    // going through a merge that would confirm it.
    store.database().exec("UPDATE messages SET id = 'x9' WHERE client_id = 'e2'");
}

// Works on its own copy, so the caller's message stays as it was. The message needs a seq, because
// the edit time is taken from it: seq 5 gives at(605), seq 400 gives at(1000).
ChatMessage edited(ChatMessage m, const QString& text) {
    m.text = text;
    m.editedAt = at(*m.seq + 600);
    return m;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once for each row.
class TstChatStoreMerge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void echoConfirmsMyPendingRowInPlace() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other));
        // The pending row gets a forward source and an old media item, two things the echo below
        // does not repeat, so the checks can tell a replaced column from one left over.
        ChatMessage forward = pendingMessage(1, QStringLiteral("c1"), 1);
        forward.forwarded = true;
        forward.forwardOf = MessageRef{2, QStringLiteral("src")};
        forward.media = {mediaItem(QStringLiteral("old"))};
        store.insertOutgoing({forward});

        // Shares only the client id c1 with the pending row. That is the one link by which the
        // merge can find my row, as the server id m1 is new to the store.
        ChatMessage echo = sentMessage(1, QStringLiteral("m1"), 1, me, QStringLiteral("c1"),
                                       QStringLiteral("draft"));
        echo.forwarded = true;
        echo.media = {mediaItem(QStringLiteral("new"))};
        store.upsertMessages(1, {echo});

        // Still one row: the echo was written into the pending one and not added beside it.
        QCOMPARE(countOf(store, "messages"), qint64{1});
        const ChatMessage stored = *store.messageById(1, QStringLiteral("m1"));
        QCOMPARE(stored.status, MessageStatus::sent);
        QCOMPARE(stored.clientId, QStringLiteral("c1"));
        QCOMPARE(stored.seq, std::optional<qint64>(1));
        QCOMPARE(stored.media.size(), size_t{1});
        QCOMPARE(stored.media[0].id, QStringLiteral("new"));
        // A monostate is a null column. The echo has no forwardOf, so the source kept for the
        // unsent row is cleared by the confirmation, while media is replaced by the echo's list.
        QVERIFY(std::holds_alternative<std::monostate>(
            messageColumn(store, QStringLiteral("c1"), "forward_of")));
        // A confirmed message of mine moves the room on like any other: both lastSeq and the
        // preview reach seq 1.
        QCOMPARE(store.roomById(1)->lastSeq, qint64{1});
        QCOMPARE(storedPreview(store, 1)->seq, qint64{1});
    }

    // A client id only confirms my own unsent row; everything else is skipped and logged,
    // and the rest of the page is still merged.
    void foreignClientIdsNeverTakeOverARow_data() {
        QTest::addColumn<qint64>("storedRoom");
        QTest::addColumn<bool>("storedSent");
        // Used only when storedSent is true. An unsent row is made by pendingMessage, which is
        // given no sender.
        QTest::addColumn<qint64>("storedSender");
        QTest::addColumn<qint64>("incomingSender");
        QTest::newRow("sender is not me") << qint64{1} << false << me << other;
        // The sender and the client id both fit here, and only the room differs: the row is in
        // room 2 and the message arrives for room 1.
        QTest::newRow("my unsent row in another room") << qint64{2} << false << me << me;
        QTest::newRow("another user's sent row") << qint64{1} << true << other << me;
        // Even with me on both sides, a row that is already sent is not confirmed a second time
        // under another server id.
        QTest::newRow("my own sent row") << qint64{1} << true << me << me;
    }

    void foreignClientIdsNeverTakeOverARow() {
        QFETCH(qint64, storedRoom);
        QFETCH(bool, storedSent);
        QFETCH(qint64, storedSender);
        QFETCH(qint64, incomingSender);
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other));
        store.upsertRoom(directRoom(2, other));
        // Puts one row with client id c1 in place, sent or unsent. Its text "mine" must outlive
        // the merge below.
        if (storedSent) {
            store.upsertMessages(storedRoom,
                                 {sentMessage(storedRoom, QStringLiteral("m1"), 1, storedSender,
                                              QStringLiteral("c1"), QStringLiteral("mine"))});
        } else {
            store.insertOutgoing(
                {pendingMessage(storedRoom, QStringLiteral("c1"), 1, QStringLiteral("mine"))});
        }
        // Has the client id of the stored row but a server id, m7, that the store does not know,
        // so the match by client id is the only one possible.
        ChatMessage intruder = sentMessage(1, QStringLiteral("m7"), 7, incomingSender,
                                           QStringLiteral("c1"), QStringLiteral("stolen"));
        // Expiry times are kept in a table of their own, so a skipped message could still leave a
        // row there. Giving the intruder one makes that visible.
        intruder.expiresAt = at(60);
        // The good message follows the skipped one, which shows that the skip ends neither the
        // loop nor the whole write.
        store.upsertMessages(
            1, {intruder, sentMessage(1, QStringLiteral("m8"), 8, other, QStringLiteral("c8"),
                                      QStringLiteral("fine"))});

        QCOMPARE(textOf(messageColumn(store, QStringLiteral("c1"), "text")),
                 QStringLiteral("mine"));
        QCOMPARE(intOf(messageColumn(store, QStringLiteral("c1"), "room_id")), storedRoom);
        QCOMPARE(textOf(messageColumn(store, QStringLiteral("c1"), "status")),
                 storedSent ? QStringLiteral("sent") : QStringLiteral("pending"));
        // The intruder is not stored under its own id either. It is dropped as a whole, not
        // inserted beside the row that holds c1.
        QVERIFY(!store.messageById(1, QStringLiteral("m7")));
        QCOMPARE(store.messageById(1, QStringLiteral("m8"))->text,
                 std::optional<QString>(QStringLiteral("fine")));
        QCOMPARE(countOf(store, "message_expiry"), qint64{0});  // no expiry lands on the other row
        // The room's lastSeq and preview come from m8, the message that was merged.
        QCOMPARE(store.roomById(1)->lastSeq, qint64{8});
        QCOMPARE(storedPreview(store, 1)->seq, qint64{8});
    }

    void redeliveryUpdatesTheRowWithThatId() {
        StoreFixture f;
        ChatStore& store = f.open();
        // No room is stored in this test, as merging a message into an existing row does not
        // depend on one.
        store.upsertMessages(1, {sentMessage(1, QStringLiteral("m1"), 1, other,
                                             QStringLiteral("c1"), QStringLiteral("a"))});
        // Server id and client id both match a sent row. The same client id under another server
        // id would be skipped, as the cases above show, so here it is the id m1 that allows the
        // update.
        ChatMessage edited = sentMessage(1, QStringLiteral("m1"), 1, other, QStringLiteral("c1"),
                                         QStringLiteral("b"));
        edited.editedAt = at(30);
        store.upsertMessages(1, {edited});
        QCOMPARE(countOf(store, "messages"), qint64{1});
        QCOMPARE(store.messageById(1, QStringLiteral("m1"))->text,
                 std::optional<QString>(QStringLiteral("b")));
        QCOMPARE(store.messageById(1, QStringLiteral("m1"))->editedAt, std::optional(at(30)));
    }

    void deletedMessagesStayDeletedAndEmpty() {
        StoreFixture f;
        ChatStore& store = f.open();
        ChatMessage m = sentMessage(1, QStringLiteral("m1"), 1, other, QStringLiteral("c1"),
                                    QStringLiteral("secret"));
        m.media = {mediaItem(QStringLiteral("p1"))};
        m.threadRootId = QStringLiteral("root");
        store.upsertMessages(1, {m});
        // The purge returns the ids of the media the message held. The local m still has its text
        // and media, and is used below as a late copy from the server.
        QCOMPARE(store.purgeMessageTx(1, QStringLiteral("m1")), QStringList{QStringLiteral("p1")});
        m.threadRootId.reset();  // a copy without the root keeps the stored one
        store.upsertMessages(1, {m});
        const ChatMessage back = *store.messageById(1, QStringLiteral("m1"));
        // The late copy has deleted unset and full content, yet the stored deletion wins and
        // neither text nor media comes back.
        QVERIFY(back.deleted);
        QVERIFY(!back.text);
        QVERIFY(back.media.empty());
        QCOMPARE(back.threadRootId, std::optional<QString>(QStringLiteral("root")));

        // Here the deletion comes by the other way: not through a purge, but as a copy from the
        // server that is marked deleted and still carries its text "x". The merge has to drop that
        // text itself.
        ChatMessage gone = sentMessage(1, QStringLiteral("m2"), 2, other, QStringLiteral("c2"),
                                       QStringLiteral("x"));
        store.upsertMessages(1, {gone});
        gone.deleted = true;
        store.upsertMessages(1, {gone});
        QVERIFY(std::holds_alternative<std::monostate>(
            messageColumn(store, QStringLiteral("c2"), "text")));
        QCOMPARE(intOf(messageColumn(store, QStringLiteral("c2"), "deleted")), qint64{1});
    }

    void threadRepliesAreNotUnreadAndSeqsNeverGoBack() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other, 9));
        ChatMessage r11 = sentMessage(1, QStringLiteral("m11"), 11, other, QStringLiteral("c11"));
        ChatMessage r12 = sentMessage(1, QStringLiteral("m12"), 12, other, QStringLiteral("c12"));
        // Both replies belong to a thread under m3, which is not stored here.
        r11.threadRootId = r12.threadRootId = QStringLiteral("m3");
        store.upsertMessages(1, {sentMessage(1, QStringLiteral("m10"), 10, other,
                                             QStringLiteral("c10"), QStringLiteral("ten")),
                                 r11, r12});
        ChatRoom room = *store.roomById(1);
        // Three new messages arrive, two of them thread replies. lastSeq goes to 12 and
        // myLastReadSeq to 11, so the difference is 1 and counts m10 alone.
        QCOMPARE(room.lastSeq, qint64{12});
        QCOMPARE(room.myLastReadSeq, qint64{11});
        // Thread replies raise lastSeq but do not become the preview, and updatedAt follows the
        // preview's message: at(10), not at(12).
        QCOMPARE(room.lastMessage->seq, qint64{10});
        QCOMPARE(room.lastMessage->text, std::optional<QString>(QStringLiteral("ten")));
        QCOMPARE(room.updatedAt, at(10));

        // An older page moves nothing back.
        store.upsertMessages(
            1, {sentMessage(1, QStringLiteral("m5"), 5, other, QStringLiteral("c5"))});
        room = *store.roomById(1);
        QCOMPARE(room.lastSeq, qint64{12});
        QCOMPARE(room.lastMessage->seq, qint64{10});

        // Nor does an older copy of the room.
        ChatRoom stale = directRoom(1, other, 4);
        // Behind the 6 that is stored on the next line. Each read mark keeps the larger of the
        // stored and the given value, so max(6, 2) leaves 6.
        stale.peerLastReadSeq = 2;
        store.advancePeerReadSeq(1, 6);
        store.upsertRoom(stale);
        room = *store.roomById(1);
        QCOMPARE(room.lastSeq, qint64{12});
        QCOMPARE(room.myLastReadSeq, qint64{11});
        QCOMPARE(room.peerLastReadSeq, qint64{6});
        QCOMPARE(room.lastMessage->seq, qint64{10});
    }

    // A long page is merged as its messages would be one page each: known rows in every
    // chunk of the page's id lookup, a new row written again later in the page, echoes
    // (one whose server id comes again, one that gives up the id it held) and a client id
    // that belongs to a sent row.
    void onePageMergesAsItsMessagesOneByOne() {
        std::vector<ChatMessage> page;
        // Places 0 to 149 take seqs 100 to 249, above the 1 to 40 that fillRoom stores, so before
        // the replacements below every message is new.
        for (qint64 i = 0; i < 150; ++i) {
            ChatMessage m =
                sentMessage(1, QStringLiteral("n%1").arg(i), 100 + i, i % 2 == 0 ? me : other,
                            QStringLiteral("cn%1").arg(i), QStringLiteral("new %1").arg(i));
            // True for places 7, 47, 87 and 127. None of them is replaced below, so with place 149
            // the page brings five expiry times.
            if (i % 40 == 7) {
                m.expiresAt = at(1000 + i);
            }
            page.push_back(m);
        }
        const auto known = [](qint64 seq) {
            return sentMessage(1, QStringLiteral("m%1").arg(seq), seq, seq % 3 == 0 ? me : other,
                               QStringLiteral("c%1").arg(seq));
        };
        page[3] = edited(known(5), QStringLiteral("edited in the first chunk"));
        page[70] = edited(known(21), QStringLiteral("edited in the second chunk"));
        ChatMessage gone = known(33);
        gone.deleted = true;
        page[140] = gone;
        // Place 20 creates the row n20 and place 100 deletes it. The row did not exist when the
        // page began, so ids looked up in advance cannot find it: the merge must also know the
        // rows it has written itself.
        ChatMessage again = page[20];
        again.deleted = true;
        page[100] = again;
        ChatMessage echo = sentMessage(1, QStringLiteral("x1"), 400, me, QStringLiteral("e1"),
                                       QStringLiteral("sent"));
        // Turns e1 into the sent row x1. Place 130 then brings x1 again as an edit, which must
        // find the row under the id it got only 80 places earlier.
        page[50] = echo;
        page[130] = edited(echo, QStringLiteral("echo edited"));
        // Client id c6 belongs to m6, a row of mine that is already sent, so this message is
        // skipped although its sender is me.
        page[60] = sentMessage(1, QStringLiteral("stolen"), 401, me, QStringLiteral("c6"));
        // e2 takes the id x2; the x9 that follows is a new message.
        page[80] = sentMessage(1, QStringLiteral("x2"), 402, me, QStringLiteral("e2"));
        // If the merge still held e2 under x9 from before place 80, this message would overwrite
        // e2 instead of adding a row. With seq 403 it is also the newest of the page, so the
        // preview comes from the middle and not from the last place.
        page[120] = sentMessage(1, QStringLiteral("x9"), 403, other, QStringLiteral("cx9"));
        page[149].expiresAt = at(2000);

        // Two stores start from the same contents. One gets the page in a single call, the other
        // gets 150 pages of one message in the same order.
        StoreFixture byPage;
        StoreFixture oneByOne;
        fillRoom(byPage.open());
        fillRoom(oneByOne.open());
        byPage.store->upsertMessages(1, page);
        for (const ChatMessage& m : page) {
            oneByOne.store->upsertMessages(1, {m});
        }

        // fillRoom leaves 40 + 2 = 42 rows. Of the 150 places, eight add none: 3, 70 and 140
        // update known rows, 100 repeats 20, 50 and 80 confirm e1 and e2, 130 edits the echo and
        // 60 is skipped. That leaves 142, place 120 among them, and 184 rows in all.
        QCOMPARE(countOf(*byPage.store, "messages"), qint64{42 + 142});  // 8 places taken
        QCOMPARE(textOf(messageColumn(*byPage.store, QStringLiteral("e1"), "text")),
                 QStringLiteral("echo edited"));
        QVERIFY(storedRows(*byPage.store) == storedRows(*oneByOne.store));
    }

    // A merged row holds, column by column, the text the row form gives (the page is bound as
    // UTF-8 made straight from the message): inserted, and updated in place.
    void mergedRowsHoldTheirColumnsAsText() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other));
        // Accents, quotation marks, a backslash and emoji run through the fields below, because
        // these are the characters where JSON escaping and UTF-8 conversion could give a different
        // text.
        ChatMessage m = sentMessage(1, QStringLiteral("m1"), 1, other, QStringLiteral("c1"),
                                    QStringLiteral("üñí \"quoted\" 👍"));
        m.media = {mediaItem(QStringLiteral("p1"))};
        m.media[0].name = QStringLiteral("résumé.pdf");
        m.replyTo = quoteOf(QStringLiteral("m0"), QStringLiteral("é \\ earlier"));
        m.reactions = {ReactionCount{QStringLiteral("❤️"), 2, true}};
        m.mentions = {me};
        m.editedAt = at(90);
        Poll poll;
        poll.question = QStringLiteral("Déjeuner ?");
        poll.options = {QStringLiteral("ä"), QStringLiteral("b")};
        m.poll = poll;
        // The first round inserts the row and the second finds m1 and updates it, so both
        // statements are checked with the same fields. The text set here replaces the one given
        // above.
        for (const QString& text : {QStringLiteral("üñí"), QStringLiteral("ß edited")}) {
            m.text = text;
            store.upsertMessages(1, {m});
            // toServerRow is the reference: every column it names is read raw from the table and
            // must be equal to its value.
            for (const RowField& field : m.toServerRow()) {
                const RowValue stored = messageColumn(store, m.clientId, std::string(field.column));
                QVERIFY2(stored == field.value, field.column.data());
            }
        }
        QCOMPARE(countOf(store, "messages"), qint64{1});
    }

    // The newest message's preview is the one its stored row gives (read back by the
    // recomputation), also when a later copy in the page changed the row.
    void previewIsTheNewestRowAsStored_data() {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("withMedia");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("deletedLaterInPage");
        // The four flags are deleted, withMedia, system and deletedLaterInPage, in this order.
        QTest::newRow("text") << false << false << false << false;
        QTest::newRow("named photo") << false << true << false << false;
        QTest::newRow("deleted, content sent along") << true << true << false << false;
        QTest::newRow("system event") << false << false << true << false;
        QTest::newRow("deleted by a later copy") << false << true << false << true;
    }

    void previewIsTheNewestRowAsStored() {
        QFETCH(bool, deleted);
        QFETCH(bool, withMedia);
        QFETCH(bool, system);
        QFETCH(bool, deletedLaterInPage);
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other, 4));
        ChatMessage newest = sentMessage(1, QStringLiteral("m9"), 9, other, QStringLiteral("c9"),
                                         QStringLiteral("üñí \"quoted\""));
        // The 123 milliseconds at the end matter: a path that cuts the time to whole seconds would
        // give a different preview or updatedAt.
        newest.createdAt = core::Timestamp::fromMillis(1'714'557'600'123);
        newest.deleted = deleted;
        if (withMedia) {
            // The first item is a file with a name of its own, the second comes straight from
            // mediaItem, so the preview has to be built from a list of more than one.
            MediaItem file = mediaItem(QStringLiteral("p9"));
            file.kind = ChatMediaKind::file;
            file.name = QStringLiteral("report.pdf");
            newest.media = {file, mediaItem(QStringLiteral("p10"))};
        }
        if (system) {
            newest.kind = MessageKind::system;
            SystemEvent event;
            event.type = QStringLiteral("pinned");
            event.actor = other;
            event.messageId = QStringLiteral("m2");
            newest.system = event;
        }
        std::vector<ChatMessage> page = {
            sentMessage(1, QStringLiteral("m5"), 5, other, QStringLiteral("c5")), newest};
        if (deletedLaterInPage) {
            // Same ids and seq as newest, so it changes the row that the page wrote just before. A
            // preview taken from the first copy would still show the content.
            ChatMessage copy = newest;
            copy.deleted = true;
            page.push_back(copy);
        }
        store.upsertMessages(1, page);
        // Copied before the recomputation writes the preview anew from the stored rows. The two
        // must be equal in every field that LastMessagePreview compares.
        const LastMessagePreview merged = *storedPreview(store, 1);
        QCOMPARE(store.roomById(1)->updatedAt, newest.createdAt);

        store.recomputeLastMessage(1);
        QCOMPARE(merged, *storedPreview(store, 1));
        QCOMPARE(merged.deleted, deleted || deletedLaterInPage);
    }

    void roomUpsertPreviewRules_data() {
        // givenSeq is compared with the stored m5: 6 is newer, 4 is older and 5 is the same
        // message.
        QTest::addColumn<qint64>("givenSeq");
        QTest::addColumn<bool>("storedDeleted");
        QTest::addColumn<bool>("hiddenHere");
        QTest::addColumn<bool>("taken");
        QTest::newRow("newer") << qint64{6} << false << false << true;
        QTest::newRow("older") << qint64{4} << false << false << false;
        QTest::newRow("same seq") << qint64{5} << false << false << true;
        // A deleted preview of the same message never comes back to life.
        QTest::newRow("same seq, deleted here") << qint64{5} << true << false << false;
        // The seq alone would let this preview in, but the user has hidden m6 on this device and
        // the room must not show it again.
        QTest::newRow("newer but hidden here") << qint64{6} << false << true << false;
    }

    void roomUpsertPreviewRules() {
        QFETCH(qint64, givenSeq);
        QFETCH(bool, storedDeleted);
        QFETCH(bool, hiddenHere);
        QFETCH(bool, taken);
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other, 4));
        store.upsertMessages(1, {sentMessage(1, QStringLiteral("m5"), 5, other,
                                             QStringLiteral("c5"), QStringLiteral("five"))});
        // The purge keeps the preview at seq 5 and marks it deleted, so the given copy with the
        // same seq meets a deleted one.
        if (storedDeleted) {
            store.purgeMessageTx(1, QStringLiteral("m5"));
        }
        // m6 becomes the preview and is then hidden, which takes the preview back to m5. The given
        // seq 6 is therefore newer than the stored preview and still has to be refused.
        if (hiddenHere) {
            store.upsertMessages(
                1, {sentMessage(1, QStringLiteral("m6"), 6, other, QStringLiteral("c6"))});
            store.hideMessage(1, QStringLiteral("m6"), false);
        }
        // Read after the purge or hide, so it is the state that a refused preview must leave
        // unchanged.
        const LastMessagePreview before = *storedPreview(store, 1);
        ChatRoom given = directRoom(1, other, givenSeq);
        given.lastMessage = previewOf(givenSeq, other, QStringLiteral("server"));
        store.upsertRoom(given);
        const LastMessagePreview after = *storedPreview(store, 1);
        if (taken) {
            QCOMPARE(after, *given.lastMessage);
            // updatedAt comes in together with the preview it belongs to.
            QCOMPARE(store.roomById(1)->updatedAt, given.updatedAt);
        } else {
            QCOMPARE(after, before);
        }
    }

    void roomsIHaveLeftKeepTheirLastKnownState() {
        StoreFixture f;
        ChatStore& store = f.open();
        ChatRoom group = groupRoom(3, QStringLiteral("Team"), 2);
        RoomMember member;
        member.id = other;
        group.members = {member};
        store.upsertRoom(group);
        // Hidden first, so that the test can tell which of the later copies brings the room back.
        store.hideRoom(3);

        ChatRoom left = group;
        // A copy without my role is what marks the room as left. Its new name and empty member
        // list are then ignored, while the missing role and the block are taken over.
        left.myRole.reset();
        left.name = QStringLiteral("Renamed");
        left.members.clear();
        left.blocked = BlockedBy::them;
        store.upsertRoom(left);
        QVERIFY(store.isRoomHidden(3));
        ChatRoom stored = *store.roomById(3);
        QCOMPARE(stored.name, std::optional<QString>(QStringLiteral("Team")));
        QCOMPARE(stored.members.size(), size_t{1});
        QVERIFY(!stored.myRole);
        QCOMPARE(stored.blocked, std::optional<BlockedBy>(BlockedBy::them));

        // The same group with a role again: this alone ends the hiding, without a separate call.
        store.upsertRoom(group);  // a member again: the room comes back
        QVERIFY(!store.isRoomHidden(3));
        QCOMPARE(store.roomById(3)->myRole, std::optional<MemberRole>(MemberRole::member));
    }

    void messagesOfAnUnknownRoomAreKept() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertMessages(
            99, {sentMessage(99, QStringLiteral("m1"), 1, other, QStringLiteral("c1"))});
        QCOMPARE(countOf(store, "messages"), qint64{1});
        // The merge stores the message but makes up no room row for it.
        QCOMPARE(countOf(store, "rooms"), qint64{0});
        // An empty page for a room that is not stored must pass without an error; nothing is
        // compared afterwards.
        store.upsertMessages(99, {});
    }

    void hidesMoveThroughTheirStates() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other));
        store.upsertMessages(1, {sentMessage(1, QStringLiteral("m1"), 1, other,
                                             QStringLiteral("c1"), QStringLiteral("one")),
                                 sentMessage(1, QStringLiteral("m2"), 2, other,
                                             QStringLiteral("c2"), QStringLiteral("two"))});
        // Reads the raw state of a row: 0 is visible, 2 is hidden here and not yet confirmed, 1 is
        // hidden and confirmed.
        auto hidden = [&](const char* client) {
            return intOf(messageColumn(store, QString::fromLatin1(client), "hidden"));
        };

        store.hideMessage(1, QStringLiteral("m2"), false);
        QCOMPARE(hidden("c2"), qint64{2});
        QCOMPARE(store.pendingLocalHides(), (std::vector<MessageKey>{{1, QStringLiteral("m2")}}));
        QCOMPARE(storedPreview(store, 1)->text, std::optional<QString>(QStringLiteral("one")));
        store.unhideMessage(1, QStringLiteral("m2"));  // the server's unhide leaves my pending hide
        QCOMPARE(hidden("c2"), qint64{2});
        QVERIFY(store.confirmPendingHide(1, QStringLiteral("m2")));
        // The first call moved the row from 2 to 1. Nothing is pending any more, so the second one
        // reports false.
        QVERIFY(!store.confirmPendingHide(1, QStringLiteral("m2")));
        store.hideMessage(1, QStringLiteral("m2"), false);  // 1 never becomes 2
        QCOMPARE(hidden("c2"), qint64{1});
        // Unlike unhideMessage, which left the pending hide in place above, this ends in 0 and
        // brings the preview back to m2.
        QVERIFY(store.unhideLocal(1, QStringLiteral("m2")));
        QCOMPARE(hidden("c2"), qint64{0});
        QCOMPARE(storedPreview(store, 1)->text, std::optional<QString>(QStringLiteral("two")));
        QVERIFY(!store.unhideLocal(1, QStringLiteral("missing")));

        // Everything hidden: the room keeps its place with an empty preview.
        store.hideMessage(1, QStringLiteral("m1"), true);
        store.hideMessage(1, QStringLiteral("m2"), true);
        const LastMessagePreview empty = *storedPreview(store, 1);
        // Seq and time still come from m2, the newest message although it is hidden; only the
        // content is empty. The preview is not marked deleted, since hiding is no deletion.
        QCOMPARE(empty.seq, qint64{2});
        QCOMPARE(empty.createdAt, at(2));
        QVERIFY(!empty.text);
        QVERIFY(!empty.deleted);
        // m1 becomes the preview although m2 is newer, because m2 is still hidden.
        store.unhideMessage(1, QStringLiteral("m1"));
        QCOMPARE(storedPreview(store, 1)->text, std::optional<QString>(QStringLiteral("one")));
    }

    // Ids with LIKE wildcards or other case: only the exact id is touched.
    void purgeRewritesQuotesPinsAndPreview() {
        StoreFixture f;
        ChatStore& store = f.open();
        ChatRoom room = directRoom(1, other);
        // In a LIKE pattern an underscore stands for any one character and a percent sign for any
        // run of them, so both ids would match more than themselves.
        for (const char* id : {"a_c", "b%"}) {
            PinnedMessage pin;
            pin.messageId = QString::fromLatin1(id);
            pin.seq = 1;
            pin.pinnedBy = other;
            pin.pinnedAt = at(1);
            room.pins.push_back(pin);
        }
        store.upsertRoom(room);
        ChatMessage target = sentMessage(1, QStringLiteral("a_c"), 3, other, QStringLiteral("c3"),
                                         QStringLiteral("target"));
        target.media = {mediaItem(QStringLiteral("p1")), mediaItem(QStringLiteral("p2"))};
        target.mentionAll = true;
        std::vector<ChatMessage> page{target};
        qint64 seq = 4;
        // Gives r4 to r7. Only r4 quotes the target: "abc" would match through the wildcard, "A_C"
        // through a comparison that ignores case and "a_c2" through a search for the beginning.
        for (const char* quoted : {"a_c", "abc", "A_C", "a_c2"}) {
            ChatMessage reply = sentMessage(1, QStringLiteral("r%1").arg(seq), seq, other,
                                            QStringLiteral("cr%1").arg(seq), QStringLiteral("re"));
            reply.replyTo = quoteOf(QString::fromLatin1(quoted), QStringLiteral("quoted"));
            page.push_back(reply);
            ++seq;
        }
        page.push_back(sentMessage(1, QStringLiteral("z"), 9, other, QStringLiteral("c9"),
                                   QStringLiteral("keep")));
        store.upsertMessages(1, page);
        store.hideMessage(1, QStringLiteral("z"), true);  // the target is the preview now
        // With z hidden, the newest visible row is r7, hence seq 7. Once r4 to r7 are hidden as
        // well, the target with seq 3 is the only one left to show.
        QCOMPARE(storedPreview(store, 1)->seq, qint64{7});
        store.hideMessage(1, QStringLiteral("r4"), true);
        store.hideMessage(1, QStringLiteral("r5"), true);
        store.hideMessage(1, QStringLiteral("r6"), true);
        store.hideMessage(1, QStringLiteral("r7"), true);
        QCOMPARE(storedPreview(store, 1)->seq, qint64{3});

        QCOMPARE(store.purgeMessageTx(1, QStringLiteral("a_c")),
                 (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
        const ChatMessage purged = *store.messageById(1, QStringLiteral("a_c"));
        QVERIFY(purged.deleted);
        QVERIFY(!purged.text);
        QVERIFY(purged.media.empty());
        QVERIFY(!purged.mentionAll);
        // The quote shrinks to the id and the deleted mark, so no text of the purged message stays
        // in the reply. r4 is hidden at this point and is rewritten all the same.
        QCOMPARE(textOf(messageColumn(store, QStringLiteral("cr4"), "reply_to")),
                 QStringLiteral("{\"id\":\"a_c\",\"deleted\":true}"));
        for (const char* untouched : {"cr5", "cr6", "cr7"}) {
            QCOMPARE(
                replyToFromColumn(messageColumn(store, QString::fromLatin1(untouched), "reply_to"))
                    ->text,
                std::optional<QString>(QStringLiteral("quoted")));
        }
        const ChatRoom after = *store.roomById(1);
        // Only the pin of the purged id goes; the pin on "b%" stays although no such message is
        // stored.
        QCOMPARE(after.pins.size(), size_t{1});
        QCOMPARE(after.pins[0].messageId, QStringLiteral("b%"));
        // The preview stays with the purged message: same seq 3, marked deleted, without text.
        QVERIFY(after.lastMessage->deleted);
        QCOMPARE(after.lastMessage->seq, qint64{3});
        QVERIFY(!after.lastMessage->text);

        store.purgeMessageTx(1, QStringLiteral("b%"));  // not stored, but pinned: the last pin goes
        // An empty pin list is stored as null, not as an empty JSON array.
        QVERIFY(std::holds_alternative<std::monostate>(
            scalar(store.database(), "SELECT pins FROM rooms WHERE id = 1")));
        QVERIFY(store.purgeMessageTx(1, QStringLiteral("missing")).isEmpty());
    }

    void expirySweepPurgesDueMessages() {
        StoreFixture f;
        ChatStore& store = f.open();
        store.upsertRoom(directRoom(1, other));
        ChatMessage soon = sentMessage(1, QStringLiteral("m1"), 1, other, QStringLiteral("c1"),
                                       QStringLiteral("soon"));
        soon.expiresAt = at(5);
        soon.media = {mediaItem(QStringLiteral("p1"))};
        ChatMessage later = sentMessage(1, QStringLiteral("m2"), 2, other, QStringLiteral("c2"),
                                        QStringLiteral("later"));
        later.expiresAt = at(10);
        store.upsertMessages(1, {soon, later});
        store.insertOutgoing({pendingMessage(1, QStringLiteral("u1"), 3)});
        // A second copy of u1 that differs only by its expiry time. The row was inserted without
        // one, so writeExpiryRows adds it separately, and at(4) becomes the earliest.
        ChatMessage unsentExpiry = pendingMessage(1, QStringLiteral("u1"), 3);
        unsentExpiry.expiresAt = at(4);
        store.writeExpiryRows(1, {unsentExpiry});
        QCOMPARE(store.earliestExpiry(), std::optional(at(4)));

        // Nothing is due at 3, as the times are 4, 5 and 10.
        QVERIFY(store.sweepExpired(at(3)).isEmpty());
        // At 7 both u1 (4) and m1 (5) are due, and m2 (10) is not. Only m1 is purged, so the
        // result names its room and its media id p1.
        const ExpirySweepResult result = store.sweepExpired(at(7));
        QCOMPARE(result.touchedRoomIds, std::set<qint64>{1});
        QCOMPARE(result.purgedMediaIds, QStringList{QStringLiteral("p1")});
        QVERIFY(store.messageById(1, QStringLiteral("m1"))->deleted);
        QVERIFY(!store.messageById(1, QStringLiteral("m2"))->deleted);
        QVERIFY(store.unsentByClientId(QStringLiteral("u1")));  // its expiry row just goes
        QCOMPARE(countOf(store, "message_expiry"), qint64{1});
        QCOMPARE(store.earliestExpiry(), std::optional(at(10)));
    }

    void presenceAndBlocksReachEveryRoomOfThePeer() {
        StoreFixture f;
        ChatStore& store = f.open();
        // Rooms 1 and 2 share the peer, whose id is 42. Room 3 has another peer, 99, and shows
        // that a change for one person does not reach the other.
        store.upsertRoom(directRoom(1, other, 1));
        store.upsertRoom(directRoom(2, other, 1));
        store.upsertRoom(directRoom(3, 99, 1));
        store.upsertRoom(groupRoom(4, QStringLiteral("g"), 1));
        store.insertOutgoing({pendingMessage(1, QStringLiteral("u1"), 5),
                              pendingMessage(3, QStringLiteral("u3"), 5)});

        store.setPeerPresence(other, false, at(100));
        for (qint64 id : {1, 2}) {
            const PeerUser peer = *store.roomById(id)->peer;
            QVERIFY(!peer.online);
            QCOMPARE(peer.lastSeenAt, std::optional(at(100)));
        }
        store.setPeerPresence(other, true, at(200));
        QVERIFY(store.roomById(2)->peer->online);
        // Going online clears the last seen time, and the at(200) passed along is not stored as
        // one.
        QVERIFY(!store.roomById(2)->peer->lastSeenAt);
        QVERIFY(!store.roomById(3)->peer->online);
        // The other keys keep their order.
        QVERIFY(textOf(scalar(store.database(), "SELECT peer FROM rooms WHERE id = 1"))
                    .startsWith(
                        QStringLiteral("{\"id\":42,\"displayName\":\"Peer 42\",\"bio\":null,")));

        store.setBlockedForPeer(other, BlockedBy::me);
        QCOMPARE(store.roomById(1)->blocked, std::optional<BlockedBy>(BlockedBy::me));
        QCOMPARE(store.roomById(2)->blocked, std::optional<BlockedBy>(BlockedBy::me));
        QVERIFY(!store.roomById(3)->blocked);
        // Blocking also removes my unsent messages to that peer: u1 in room 1 goes, while u3 in
        // room 3 stays.
        QVERIFY(!store.unsentByClientId(QStringLiteral("u1")));
        QVERIFY(store.unsentByClientId(QStringLiteral("u3")));
        store.setBlockedForPeer(other, std::nullopt);
        QVERIFY(!store.roomById(1)->blocked);
    }

    void storedContentIsRewritten() {
        StoreFixture f;
        ChatStore& store = f.open();
        ChatMessage target = sentMessage(1, QStringLiteral("m1"), 1, other, QStringLiteral("c1"),
                                         QStringLiteral("old"));
        target.media = {mediaItem(QStringLiteral("p1")), mediaItem(QStringLiteral("p2"))};
        Poll poll;
        poll.question = QStringLiteral("Lunch?");
        poll.options = {QStringLiteral("a"), QStringLiteral("b")};
        target.poll = poll;
        ChatMessage reply = sentMessage(1, QStringLiteral("m2"), 2, other, QStringLiteral("c2"));
        reply.replyTo = quoteOf(QStringLiteral("m1"), QStringLiteral("old"));
        ChatMessage lookalike =
            sentMessage(1, QStringLiteral("m3"), 3, other, QStringLiteral("c3"));
        // Differs from m1 only in case, so the quote must be left alone.
        lookalike.replyTo = quoteOf(QStringLiteral("M1"), QStringLiteral("old"));
        store.upsertMessages(1, {target, reply, lookalike});

        store.updateReplyQuotes(1, QStringLiteral("m1"), QStringLiteral("new"));
        // Only the text of the quote changes; its sender is kept.
        QCOMPARE(store.messageById(1, QStringLiteral("m2"))->replyTo->text,
                 std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(store.messageById(1, QStringLiteral("m2"))->replyTo->senderId,
                 std::optional<qint64>(other));
        QCOMPARE(store.messageById(1, QStringLiteral("m3"))->replyTo->text,
                 std::optional<QString>(QStringLiteral("old")));

        LinkPreview preview;
        preview.url = QStringLiteral("https://example.org");
        preview.title = QStringLiteral("Example");
        // The link preview shares the extra column with the poll, so writing one must keep the
        // other. The poll also stays the first key of the stored JSON.
        store.updateLinkPreview(1, QStringLiteral("m1"), preview);
        ChatMessage back = *store.messageById(1, QStringLiteral("m1"));
        QCOMPARE(back.preview->title, QStringLiteral("Example"));
        QCOMPARE(back.poll, std::optional<Poll>(poll));
        QVERIFY(textOf(messageColumn(store, QStringLiteral("c1"), "extra"))
                    .startsWith(QStringLiteral("{\"poll\":")));
        // Passing no preview removes the stored one.
        store.updateLinkPreview(1, QStringLiteral("m1"), std::nullopt);
        QVERIFY(!store.messageById(1, QStringLiteral("m1"))->preview);

        // Same id as the second stored item, with a new url. Items are matched by id and not by
        // position, as this one comes first in the list given.
        MediaItem fresh = mediaItem(QStringLiteral("p2"));
        fresh.url = QStringLiteral("https://media.example/renewed");
        store.replaceMessageMedia(1, QStringLiteral("m1"),
                                  {fresh, mediaItem(QStringLiteral("unknown"))});
        back = *store.messageById(1, QStringLiteral("m1"));
        // The stored list sets which items exist and in which order: p1 stays as it was although
        // it is not given, p2 gets the new url and the unknown item is not added.
        QCOMPARE(back.media.size(), size_t{2});
        QCOMPARE(back.media[0].url, mediaItem(QStringLiteral("p1")).url);
        QCOMPARE(back.media[1].url, QStringLiteral("https://media.example/renewed"));
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstChatStoreMerge)
#include "tst_chat_store_merge.moc"
