/*
 * Checks how the chat engine catches its local store up with the server on connecting. Most tests
 * follow one path: bob's messages are put straight into the dev server's state, ann connects and
 * settles, she goes offline, the server changes behind her back, and she connects again. The
 * result is then read from two sides, the messages ann's store holds and the GET queries the
 * server logged. The log grows over the whole test, so tests that count requests clear it just
 * before the connect they measure. Faults on a room's message path stand in for broken or stubborn
 * answers.
 */
#include "engine_world.h"

#include "devserver/http/fault.h"

#include <QtCore/QFile>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using core::Json;

namespace {

// Member order matters: world is declared first because both users are constructed from it, and so
// it is also destroyed after them. The room id can only be filled in the constructor body, once
// both user ids exist.
struct SyncPair {
    SyncPair()
        : ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"))
        , bob(world, QStringLiteral("bob@example.com"), QStringLiteral("Bob")) {
        room = world.chats().openDirect(ann.userId, bob.userId);
    }
    void postMany(qint64 r, int n) {
        for (int i = 0; i < n; ++i) {
            world.chats().post(bob.userId, r, QStringLiteral("m%1").arg(i));
        }
    }
    // Ann offline: the socket closed by a pause, the engine waiting.
    void goOffline() {
        // QVERIFY returns from this helper only, so after a time-out the calling test records the
        // failure but still runs on.
        ann.e().pause();
        QVERIFY(pumpUntil(
            [&] { return ann.e().connectionState() == core::ChatConnectionState::offline; }));
        ann.settle();
    }
    // Matches the exact path and returns the queries undecoded, in the order of the log, covering
    // everything since the last clear. Message pages and deletion feed pages share one path, so
    // both kinds appear here.
    QList<QByteArray> queriesOf(const QString& path) {
        QList<QByteArray> out;
        for (const auto& r : world.server().requests().all()) {
            if (r.method == QLatin1String("GET") && r.path == path) {
                out << r.query;
            }
        }
        return out;
    }
    QString messagesPath(qint64 r) const { return QStringLiteral("/v1/chats/%1/messages").arg(r); }

    EngineWorld world;
    EngineUser ann;
    EngineUser bob;
    qint64 room = 0;
};

// Only GETs are affected, so posting and the other calls work as usual. A test that needs the real
// answer back after the first request passes times as 1.
devserver::Fault pathFault(const QString& path, int status, QByteArray body, int times = -1) {
    devserver::Fault fault;
    fault.method = QStringLiteral("GET");
    fault.path = path;
    fault.status = status;
    fault.body = std::move(body);
    fault.times = times;
    return fault;
}

}  // namespace

class TstEngineSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstSyncTakesTheNewestPageThenCatchesUpByAfterSeq() {
        SyncPair p;
        p.postMany(p.room, 60);
        QVERIFY(p.ann.connect());
        p.ann.settle();
        // The first sync does not walk the history: of seq 1 to 60 only the newest 50, 11 to 60,
        // are stored.
        QCOMPARE(p.ann.messages(p.room).size(), size_t(50));
        p.goOffline();
        p.postMany(p.room, 450);
        p.world.server().requests().clear();
        QVERIFY(p.ann.connect());
        p.ann.settle();
        // The 50 held before plus the 450 missed; seq 1 to 10 are still absent, as catching up
        // only goes forward.
        QCOMPARE(p.ann.messages(p.room).size(), size_t(500));
        const QList<QByteArray> pages = p.queriesOf(p.messagesPath(p.room));
        QCOMPARE(pages.size(), 3);  // 200, 200, 50
        // Each page starts after the highest seq already held: 60 first, then 60 + 200 = 260. The
        // third page has the remaining 50.
        QVERIFY(pages[0].contains("afterSeq=60"));
        QVERIFY(pages[1].contains("afterSeq=260"));
    }

    void deletionsMadeOfflineArePurgedAndTheMarkerKept() {
        SyncPair p;
        QStringList ids;
        for (int i = 0; i < 3; ++i) {
            ids << p.world.chats().post(p.bob.userId, p.room, QStringLiteral("x"));
        }
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.goOffline();
        p.world.chats().deleteMessage(p.bob.userId, p.room, ids[0]);
        p.world.chats().deleteMessage(p.bob.userId, p.room, ids[2]);
        QVERIFY(p.ann.connect());
        p.ann.settle();
        const auto messages = p.ann.messages(p.room);
        QCOMPARE(messages.size(), size_t(3));
        // Deleted messages stay as rows with a flag, which is why the size is still 3 and the
        // indexes still match the order of posting.
        QVERIFY(messages[0].deleted && !messages[1].deleted && messages[2].deleted);
        const auto server = p.world.chats().state().room(p.room)->lastDeletedAt;
        QCOMPARE(p.ann.room(p.room)->lastDeletedAt, server);
        // The log was not cleared, so this covers both connects. With no deletion known yet, the
        // feed is asked from the epoch; the colons may arrive percent-encoded or plain.
        const QList<QByteArray> queries = p.queriesOf(p.messagesPath(p.room));
        QVERIFY(std::any_of(queries.begin(), queries.end(), [](const QByteArray& q) {
            return q.contains("deletedSince=1970-01-01T00%3A00%3A00Z") ||
                   q.contains("deletedSince=1970-01-01T00:00:00Z");
        }));
    }

    void aFullFeedPageAsksForTheNextOne() {
        SyncPair p;
        QStringList ids;
        for (int i = 0; i < 205; ++i) {
            ids << p.world.chats().post(p.bob.userId, p.room, QStringLiteral("x"));
        }
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.goOffline();
        for (int i = 0; i < 200; ++i) {
            // Gives every deletion its own time. The feed is continued by time, so equal stamps
            // across a page border would make the page count unreliable.
            p.world.advance(std::chrono::milliseconds(1));
            p.world.chats().deleteMessage(p.bob.userId, p.room, ids[i]);
        }
        p.world.server().requests().clear();
        QVERIFY(p.ann.connect());
        p.ann.settle();
        int deletedPages = 0;
        for (const QByteArray& q : p.queriesOf(p.messagesPath(p.room))) {
            deletedPages += q.contains("deletedSince") ? 1 : 0;
        }
        // 200 deletions fill one page exactly, and a full page cannot show that it was the last,
        // so a second request has to follow. Catch-up queries without deletedSince are left out of
        // the count.
        QCOMPARE(deletedPages, 2);
        // Ann holds the newest 50 (155..204): 45 of them were deleted.
        const auto messages = p.ann.messages(p.room);
        QCOMPARE(std::count_if(messages.begin(), messages.end(),
                               [](const chats::ChatMessage& m) { return m.deleted; }),
                 45);
    }

    // A server that keeps answering the same page must not hold the sync forever.
    void catchUpStopsWhenAPageDoesNotAdvance() {
        SyncPair p;
        p.postMany(p.room, 5);
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.goOffline();
        p.postMany(p.room, 5);
        // Index 2 is the message with seq 3, while ann already holds up to seq 5. The answer
        // therefore looks like a valid page but leaves her position where it was.
        const Json stale = p.world.chats().state().messageJson(
            p.world.chats().state().room(p.room)->messages[2], p.ann.userId);
        p.world.server().faults().add(
            pathFault(p.messagesPath(p.room), 200,
                      QByteArray::fromStdString(Json{{"messages", Json::array({stale})}}.dump())));
        p.world.server().requests().clear();
        QVERIFY(p.ann.connect());
        p.ann.settle();
        // One request and no more: a loop that only stopped on an empty page would never end here.
        QCOMPARE(p.queriesOf(p.messagesPath(p.room)).size(), 1);
    }

    // Each room's pages are asked for during the room before it: still each page once, in
    // order, and a failing room fails alone, though the rooms after it were started early.
    void catchUpReadsAheadAcrossRooms_data() {
        QTest::addColumn<int>("failing");
        QTest::newRow("all answer") << -1;
        QTest::newRow("the middle room fails") << 1;
    }
    void catchUpReadsAheadAcrossRooms() {
        QFETCH(int, failing);
        SyncPair p;
        std::vector<qint64> groups;
        for (int i = 0; i < 3; ++i) {
            groups.push_back(p.world.chats().createGroup(QStringLiteral("G%1").arg(i), p.bob.userId,
                                                         {p.ann.userId}));
            p.postMany(groups.back(), 5);
        }
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.goOffline();
        for (const qint64 g : groups) {
            p.postMany(g, 450);
        }
        if (failing >= 0) {
            p.world.server().faults().add(pathFault(p.messagesPath(groups[failing]), 500, "{}"));
        }
        p.world.server().requests().clear();
        QVERIFY(p.ann.connect());
        p.ann.settle();
        QVERIFY(p.ann.online());
        for (int i = 0; i < 3; ++i) {
            const QList<QByteArray> pages = p.queriesOf(p.messagesPath(groups[i]));
            // In the row where all answer, failing is -1 and equals no index, so every room goes
            // through the full checks below.
            if (i == failing) {
                // The failing room keeps the 5 messages from the first sync, and its single
                // request shows that it is neither retried nor read further within this sync.
                QCOMPARE(p.ann.messages(groups[i]).size(), size_t(5));
                QCOMPARE(pages.size(), 1);
                continue;
            }
            QCOMPARE(p.ann.messages(groups[i]).size(), size_t(455));
            QCOMPARE(pages.size(), 3);  // 200, 200, 50
            // The trailing & pins the whole number; without it, afterSeq=5 would also match 50 or
            // 500.
            QVERIFY(pages[0].contains("afterSeq=5&"));
            QVERIFY(pages[1].contains("afterSeq=205&"));
            QVERIFY(pages[2].contains("afterSeq=405&"));
        }
    }

    void oneFailingRoomDoesNotStopTheOthers() {
        SyncPair p;
        const qint64 group =
            p.world.chats().createGroup(QStringLiteral("G"), p.bob.userId, {p.ann.userId});
        p.postMany(p.room, 3);
        p.postMany(group, 4);
        p.world.server().faults().add(pathFault(p.messagesPath(p.room), 500, "{}"));
        QVERIFY(p.ann.connect());
        p.ann.settle();
        QVERIFY(p.ann.online());
        QCOMPARE(p.ann.messages(group).size(), size_t(4));
        QVERIFY(p.ann.messages(p.room).empty());
        // The room whose messages failed is still listed; only its history is missing.
        QCOMPARE(p.ann.e().rooms().size(), size_t(2));
    }

    void anUnreadableMessageIsSkipped() {
        SyncPair p;
        p.postMany(p.room, 2);
        auto& st = p.world.chats().state();
        const Json good = st.messageJson(st.room(p.room)->messages[1], p.ann.userId);
        // Both copies carry the same id and differ in seq alone, a string where a number belongs.
        // One bad entry must not cost the rest of its page, so the good copy is stored.
        Json bad = good;
        bad["seq"] = "two";
        p.world.server().faults().add(pathFault(
            p.messagesPath(p.room), 200,
            QByteArray::fromStdString(Json{{"messages", Json::array({bad, good})}}.dump()), 1));
        QVERIFY(p.ann.connect());
        p.ann.settle();
        QCOMPARE(p.ann.messages(p.room).size(), size_t(1));
    }

    void aLeftGroupRemovedFromTheListIsNotSynced() {
        SyncPair p;
        const qint64 group =
            p.world.chats().createGroup(QStringLiteral("G"), p.bob.userId, {p.ann.userId});
        p.postMany(group, 3);
        QVERIFY(p.ann.connect());
        p.ann.settle();
        // Set directly in the server's state, so nothing is pushed to ann. She can only learn of
        // it from the next connect, which must come before the room is removed.
        p.world.chats().state().room(group)->member(p.ann.userId)->left = true;
        p.goOffline();
        QVERIFY(p.ann.connect());
        p.ann.settle();
        await(p.ann.e().removeLeftRoom(group));
        QVERIFY(p.ann.messages(group).empty());
        p.goOffline();
        p.postMany(group, 2);
        p.world.server().requests().clear();
        // New messages are waiting in the group, so an engine that still synced it would have a
        // reason to ask.
        QVERIFY(p.ann.connect());
        p.ann.settle();
        QVERIFY(p.queriesOf(p.messagesPath(group)).isEmpty());
    }

    void outboxSweepKeepsWhatIsNeededOrYoung() {
        SyncPair p;
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        // The file times below are set relative to the real time, so the world's clock is moved to
        // the same moment to make the ages come out as written.
        p.world.clock->setNow(core::Timestamp::fromMillis(nowMs));
        const QString dir = p.ann.outboxDir;
        auto make = [&](const QString& name, qint64 ageMs) {
            QFile f(dir + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
            f.flush();  // written now, so the time set next stays
            f.setFileTime(QDateTime::fromMSecsSinceEpoch(nowMs - ageMs),
                          QFileDevice::FileModificationTime);
        };
        make(QStringLiteral("old.jpg"), 2 * 3600 * 1000);
        make(QStringLiteral("young.jpg"), 60 * 1000);
        make(QStringLiteral("needed.jpg"), 5 * 3600 * 1000);
        chats::ChatMessage pending;
        pending.roomId = p.room;
        pending.senderId = p.ann.userId;
        pending.clientId = QStringLiteral("c-needed");
        // Even a failed message still needs its file. At 5 hours needed.jpg is older than the
        // swept old.jpg, so only this stored row can keep it.
        pending.status = chats::MessageStatus::failed;
        pending.createdAt = p.world.clock->now();
        chats::PendingUpload upload;
        upload.attachment.kind = chats::ChatMediaKind::image;
        upload.attachment.path = dir + QStringLiteral("/needed.jpg");
        upload.attachment.mime = QStringLiteral("image/jpeg");
        pending.uploads.push_back(upload);
        await(p.ann.store()->insertOutgoing({pending}));
        QVERIFY(p.ann.connect());
        // Waiting for old.jpg to go proves that the sweep has run; without that, finding the other
        // two files would prove nothing.
        QVERIFY(pumpUntil([&] { return !QFile::exists(dir + QStringLiteral("/old.jpg")); }));
        p.ann.settle();
        QVERIFY(QFile::exists(dir + QStringLiteral("/young.jpg")));
        QVERIFY(QFile::exists(dir + QStringLiteral("/needed.jpg")));
    }
};

QTEST_GUILESS_MAIN(TstEngineSync)
#include "tst_engine_sync.moc"
