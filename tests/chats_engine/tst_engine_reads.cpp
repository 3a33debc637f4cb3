/*
 * Checks how reading a room travels from the engine to the local store and to the server, online
 * and offline, and how a room marked as unread loses that mark. Bob fills a direct room, Ann
 * connects and then focuses the room or marks it read, and her stored position is compared with
 * her member record on the server. A read goes out as a frame on the socket, while a mark may need
 * a PUT to the room's prefs. Request counts and planned faults tell these two paths apart. The
 * last test covers the spacing of outgoing typing signals.
 */
#include "engine_world.h"

#include "devserver/http/fault.h"

#include <QtTest/QtTest>

#include <map>

using namespace orbelin;
using namespace orbelin::test;
using core::Json;

namespace {

struct ReadsPair {
    ReadsPair()
        : ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"))
        , bob(world, QStringLiteral("bob@example.com"), QStringLiteral("Bob")) {
        room = world.chats().openDirect(ann.userId, bob.userId);
    }
    void postMany(int n) {
        for (int i = 0; i < n; ++i) {
            world.chats().post(bob.userId, room, QStringLiteral("m%1").arg(i));
        }
    }
    // Returns void because QVERIFY leaves the function with a plain return. It leaves only this
    // helper, so after a failure here the calling test still runs on.
    void goOffline() {
        ann.e().pause();
        QVERIFY(pumpUntil(
            [&] { return ann.e().connectionState() == core::ChatConnectionState::offline; }));
        ann.settle();
    }
    // Picks the read frames out of everything the server received, in order of arrival, so back()
    // is the latest. The default in value() lets a frame without a type be passed over instead of
    // throwing.
    std::vector<Json> readFrames() {
        std::vector<Json> out;
        for (const auto& f : world.chats().receivedFrames()) {
            if (f.value("type", "") == "read") {
                out.push_back(f);
            }
        }
        return out;
    }
    // Looks straight into the server's state and makes no request, so it does not disturb the
    // request counts.
    qint64 serverRead() {
        return world.chats().state().room(room)->member(ann.userId)->lastReadSeq;
    }
    bool serverMarked() {
        return world.chats().state().room(room)->member(ann.userId)->markedUnread;
    }

    EngineWorld world;
    EngineUser ann;
    EngineUser bob;
    qint64 room = 0;
};

}  // namespace

class TstEngineReads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void focusingARoomOnlineStoresAndSendsTheRead() {
        ReadsPair p;
        p.postMany(5);
        QVERIFY(p.ann.connect());
        p.ann.settle();
        QCOMPARE(p.ann.room(p.room)->unreadCount(), qint64(5));
        p.ann.e().setFocusedRoom(p.room);
        QVERIFY(pumpUntil([&] { return p.serverRead() == 5; }));
        QCOMPARE(p.ann.room(p.room)->myLastReadSeq, qint64(5));
        QCOMPARE(p.readFrames().back()["seq"].get<qint64>(), 5);
        // While the room is on screen and the app in front, new messages are read at once,
        // and every list announced with them already shows them read. Messages that arrive
        // together are stored and announced together: the last one is announced, the one
        // before it may not be.
        std::map<qint64, qint64> unreadWhenFirstListed;  // by the room's last seq
        const auto watch = QObject::connect(&p.ann.e(), &chats::ChatEngine::roomsChanged, [&] {
            for (const chats::ChatRoom& room : p.ann.e().rooms()) {
                // try_emplace keeps the first count seen for each last seq. If a list showed seq 7
                // with 2 unread and a later one with 0, the map would still hold 2 and the check
                // below would fail.
                unreadWhenFirstListed.try_emplace(room.lastSeq, room.unreadCount());
            }
        });
        p.postMany(2);
        QVERIFY(pumpUntil([&] { return p.serverRead() == 7; }));
        p.ann.settle();
        // Disconnected before the background step, where seq 8 is rightly listed as unread.
        QObject::disconnect(watch);
        QVERIFY(unreadWhenFirstListed.count(7) == 1);
        for (const qint64 seq : {6, 7}) {
            if (const auto it = unreadWhenFirstListed.find(seq);
                it != unreadWhenFirstListed.end()) {
                QCOMPARE(it->second, qint64(0));
            }
        }
        // Not while the app is in the background; coming back reads them.
        p.ann.e().setAppVisible(false);
        p.postMany(1);
        // Waits until the message has arrived. Only then does a read position still at 7 mean that
        // it was left unread, and not that it was still on its way.
        QVERIFY(pumpUntil([&] { return p.ann.room(p.room)->lastSeq == 8; }));
        p.ann.settle();
        QCOMPARE(p.ann.room(p.room)->myLastReadSeq, qint64(7));
        p.ann.e().setAppVisible(true);
        QVERIFY(pumpUntil([&] { return p.serverRead() == 8; }));
    }

    void aReadMadeOfflineIsSentAfterReconnecting() {
        ReadsPair p;
        p.postMany(4);
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.goOffline();
        const size_t sent = p.readFrames().size();
        // The position moves in the local store at once, although no socket is there to send it.
        // The frame count stays the same until the connection is back.
        await(p.ann.e().markRoomRead(p.room));
        QCOMPARE(p.ann.room(p.room)->myLastReadSeq, qint64(4));
        QCOMPARE(p.readFrames().size(), sent);
        QVERIFY(p.ann.connect());
        QVERIFY(pumpUntil([&] { return p.serverRead() == 4; }));
    }

    void openingAMarkedReadRoomClearsTheMarkOnTheServer() {
        ReadsPair p;
        p.postMany(2);
        // Prepared before Ann connects, so that she synchronises it. With both messages read, a
        // read up to 2 would change nothing, and the mark alone is left to clear.
        p.world.chats().state().room(p.room)->member(p.ann.userId)->lastReadSeq = 2;
        p.world.chats().state().room(p.room)->member(p.ann.userId)->markedUnread = true;
        QVERIFY(p.ann.connect());
        p.ann.settle();
        QVERIFY(p.ann.room(p.room)->markedUnread);
        await(p.ann.e().markRoomRead(p.room));
        QVERIFY(!p.ann.room(p.room)->markedUnread);
        QVERIFY(pumpUntil([&] { return !p.serverMarked(); }));
    }

    void aMarkedRoomWithUnreadOnlineSendsOnlyTheRead() {
        ReadsPair p;
        p.postMany(3);
        p.world.chats().state().room(p.room)->member(p.ann.userId)->markedUnread = true;
        QVERIFY(p.ann.connect());
        p.ann.settle();
        // Forgets the requests made while connecting, so the count below covers just the call
        // under test.
        p.world.server().requests().clear();
        await(p.ann.e().markRoomRead(p.room));
        QVERIFY(!p.ann.room(p.room)->markedUnread);
        // The check for no PUT comes after the server has the read. Made earlier, it could pass
        // simply because nothing had been sent yet.
        QVERIFY(pumpUntil([&] { return p.serverRead() == 3; }));
        QCOMPARE(p.world.count("PUT", "/v1/chats/*/prefs"), 0);
    }

    // The mark cleared while the server cannot be told survives the next sync and is sent.
    void aMarkClearedOfflineIsRememberedAndSent() {
        ReadsPair p;
        p.postMany(2);
        p.world.chats().state().room(p.room)->member(p.ann.userId)->lastReadSeq = 2;
        p.world.chats().state().room(p.room)->member(p.ann.userId)->markedUnread = true;
        QVERIFY(p.ann.connect());
        p.ann.settle();
        p.goOffline();
        // Offline here means that the socket is closed, while plain HTTP requests still get
        // through. The fault answers one PUT with 503, so the first attempt fails and the one
        // after reconnecting succeeds.
        devserver::Fault down;
        down.method = QStringLiteral("PUT");
        down.path = QStringLiteral("/v1/chats/*/prefs");
        down.status = 503;
        down.body = "{}";
        down.times = 1;
        p.world.server().faults().add(down);
        await(p.ann.e().markRoomRead(p.room));
        QVERIFY(pumpUntil([&] { return p.world.count("PUT", "/v1/chats/*/prefs") >= 1; }));
        p.ann.settle();
        QVERIFY(p.serverMarked());
        QVERIFY(p.ann.connect());
        p.ann.settle();
        QVERIFY(pumpUntil([&] { return !p.serverMarked(); }));
        p.ann.settle();
        // The synchronisation met a server that still had the mark set. It must not put the mark
        // back over the one Ann has already cleared.
        QVERIFY(!p.ann.room(p.room)->markedUnread);
    }

    void markAllReadChangesNothingWhenTheServerFails() {
        ReadsPair p;
        p.postMany(3);
        QVERIFY(p.ann.connect());
        p.ann.settle();
        devserver::Fault down;
        down.method = QStringLiteral("POST");
        down.path = QStringLiteral("/v1/chats/read-all");
        down.status = 400;
        down.body = "{\"code\":\"BAD\"}";
        p.world.server().faults().add(down);
        // Started as a task and not awaited directly, so that the failure can be inspected as a
        // value.
        auto failed = startTask(p.ann.e().markAllRead());
        QVERIFY(pumpUntil([&] { return failed->done; }));
        QVERIFY(failed->error);
        QCOMPARE(p.ann.room(p.room)->myLastReadSeq, qint64(0));
        // The same call now gets through, since the fault was used up by the first one, and the
        // position moves from 0 to 3.
        await(p.ann.e().markAllRead());
        QCOMPARE(p.ann.room(p.room)->myLastReadSeq, qint64(3));
    }

    void theOutgoingTypingSignalIsSpaced() {
        ReadsPair p;
        QVERIFY(p.ann.connect());
        p.ann.e().sendTyping(p.room);
        p.ann.e().sendTyping(p.room);
        // The first signal goes out and the second, sent at the same moment, is held back. After
        // 3000 ms the third may go, which makes two frames out of three calls.
        p.world.advance(std::chrono::milliseconds(3000));
        p.ann.e().sendTyping(p.room);
        QVERIFY(pumpUntil([&] { return p.world.framesOfType("typing") == 2; }));
    }
};

QTEST_GUILESS_MAIN(TstEngineReads)
#include "tst_engine_reads.moc"
