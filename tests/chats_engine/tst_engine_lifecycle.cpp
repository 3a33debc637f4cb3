/*
 * Checks when a chat engine opens, keeps, reopens and closes its socket, and what remains after it
 * is disposed or replaced. Connecting or resuming starts an engine, a pause closes the socket
 * unless a hold is set, and a dispose ends the engine for good. The results are read from both
 * sides: the engine's state and signals, and the server's count of sockets and of GET /v1/chats
 * requests, which here stand for synchronisations. The work runs in the event loop, so tests pump
 * until a state is reached before they compare.
 */
#include "engine_world.h"

#include "features/chats/net/chat_api.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using chats::ChatEngine;

class TstEngineLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newEngineStaysIdleUntilResumed() {
        EngineWorld world;
        EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        // Gives an engine that would connect by itself the chance to do so. Without it the count
        // of 0 below would prove nothing.
        QVERIFY(ann.settle());
        QCOMPARE(world.chats().connectionCount(), 0);
        QVERIFY(ann.connect());
        QCOMPARE(world.chats().authenticatedCount(), 1);
        QCOMPARE(world.count("GET", "/v1/chats"), 1);
    }

    void pauseClosesAndHoldKeepsTheSocket() {
        EngineWorld world;
        EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        QVERIFY(ann.connect());
        // The hold has to be set before the pause, which would otherwise close the socket at once.
        ann.e().holdConnection(true);
        ann.e().pause();
        QVERIFY(ann.settle());
        QVERIFY(ann.online());  // a call holds the socket through the pause
        // The pause was only overruled, not forgotten: as soon as the hold ends, the socket closes
        // without a second call to pause.
        ann.e().holdConnection(false);
        QVERIFY(pumpUntil(
            [&] { return ann.e().connectionState() == core::ChatConnectionState::offline; }));
        // A call starting while paused brings the socket back.
        ann.e().holdConnection(true);
        QVERIFY(pumpUntil([&] { return ann.online(); }));
    }

    void resumeWhileSyncedResyncsInsteadOfReconnecting() {
        EngineWorld world;
        EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        QVERIFY(ann.connect());
        const int opened = world.chats().connectionCount();
        ann.e().resume();
        // The first request came from connecting, the second comes from the resume. The unchanged
        // socket count then shows that the existing connection was used for it.
        QVERIFY(pumpUntil([&] { return world.count("GET", "/v1/chats") == 2; }));
        QCOMPARE(world.chats().connectionCount(), opened);
    }

    void aDroppedSocketReconnectsAndSyncsAgain_data() {
        // 1001 is a standard WebSocket close code, while 4401 lies in the range 4000 to 4999 that
        // the protocol leaves to applications. Recovery must work after both.
        QTest::addColumn<int>("code");
        QTest::newRow("going away") << 1001;
        QTest::newRow("token refused") << 4401;
    }
    void aDroppedSocketReconnectsAndSyncsAgain() {
        QFETCH(int, code);
        EngineWorld world;
        EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        QVERIFY(ann.connect());
        world.chats().closeSockets(ann.userId, code);
        // Waits for the loss first. The engine may not have noticed the close yet, and the next
        // wait would then end at once on the old connection.
        QVERIFY(pumpUntil([&] { return !ann.online(); }));
        QVERIFY(world.runUntil([&] { return ann.online(); }));
        QCOMPARE(world.count("GET", "/v1/chats"), 2);
    }

    void revisionsAndTheSerialChain() {
        EngineWorld world;
        EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        ChatEngine& e = ann.e();
        QCOMPARE(e.revisionOf(5), 0);
        e.bumpRevision();
        e.bumpRevision(5);
        e.bumpRevision(5);
        // One global change and two of the room itself give 3. Room 6 shares only the global one
        // and stays at 1, so a change in one room does not touch the others.
        QCOMPARE(e.revisionOf(5), 3);
        QCOMPARE(e.revisionOf(6), 1);  // a room that never changed follows the global counter

        auto failing = startTask(e.serialized([]() -> QCoro::Task<int> {
            // The co_return after the throw is not reached, but it makes the lambda a coroutine.
            // The exception therefore ends up in the task and is not thrown at the call.
            throw std::runtime_error("boom");
            co_return 0;
        }));
        auto next = startTask(e.serialized([]() -> QCoro::Task<int> { co_return 7; }));
        // Waiting for the second task is enough: the chain runs them in order, so the first has
        // ended too. The value 7 shows that a failed task does not block those behind it.
        QVERIFY(pumpUntil([&] { return next->done; }));
        QVERIFY(failing->error);
        QCOMPARE(*next->value, 7);
    }

    void disposeOnceClosesTheStoreAndSilencesListeners() {
        EngineWorld world;
        EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        QVERIFY(ann.connect());
        // A shared handle of the test's own, so the store can still be asked whether it is closed
        // after the engine is done with it.
        const chats::ChatStorePtr store = ann.store();
        int changes = 0;
        // Connected once the engine is online, so the signals of connecting are not counted. The
        // counter must stay at 0 even though the dispose itself ends the connection.
        QObject::connect(&ann.e(), &ChatEngine::roomsChanged, [&] { ++changes; });
        QObject::connect(&ann.e(), &ChatEngine::connectionStateChanged, [&] { ++changes; });
        // The second dispose starts before the first is awaited. Both have to finish, so an
        // overlapping call must neither hang nor close things twice.
        auto first = startTask(ann.e().dispose());
        auto second = startTask(ann.e().dispose());
        QVERIFY(pumpUntil([&] { return first->done && second->done; }));
        QVERIFY(!first->error);
        QVERIFY(store->isClosed());
        QVERIFY(pumpUntil(
            [&] { return world.chats().authenticatedCount() == 0 || !ann.e().currentSocket(); }));
        // Both calls come after the dispose and must have no visible effect: no signal to
        // listeners and no new connection state.
        ann.e().notifyListeners();
        ann.e().resume();
        QCOMPARE(changes, 0);
    }

    void connectionStateIsNotified() {
        EngineWorld world;
        std::vector<core::ChatConnectionState> seen;  // outlives the engine
        EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        QObject::connect(&ann.e(), &ChatEngine::connectionStateChanged,
                         [&](core::ChatConnectionState state) { seen.push_back(state); });
        QVERIFY(ann.connect());
        // The connecting state passes quickly, so it is looked up in the recorded signals. The
        // final state can be asked of the engine directly.
        QVERIFY(std::find(seen.begin(), seen.end(), core::ChatConnectionState::connecting) !=
                seen.end());
        QCOMPARE(ann.e().connectionState(), core::ChatConnectionState::online);
    }

    void callAndLinkFramesGoToTheirStreams() {
        EngineWorld world;
        EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        std::vector<core::Json> calls, links;
        QObject::connect(&ann.e(), &ChatEngine::callFrame,
                         [&](const core::Json& f) { calls.push_back(f); });
        QObject::connect(&ann.e(), &ChatEngine::linkFrame,
                         [&](const core::Json& f) { links.push_back(f); });
        QVERIFY(ann.connect());
        // Neither frame belongs to a room. The engine picks the signal by the type and hands the
        // JSON on to whoever listens.
        world.chats().pushFrame(ann.userId, core::Json{{"type", "call.ring"}, {"callId", "c1"}});
        world.chats().pushFrame(ann.userId, core::Json{{"type", "link.rejected"}});
        QVERIFY(pumpUntil([&] { return calls.size() == 1 && links.size() == 1; }));
    }

    void killedEngineLeavesTheStoreUsable() {
        EngineWorld world;
        EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        EngineUser bob(world, QStringLiteral("bob@example.com"), QStringLiteral("Bob"));
        const qint64 room = world.chats().openDirect(ann.userId, bob.userId);
        for (int i = 0; i < 30; ++i) {
            world.chats().post(bob.userId, room, QStringLiteral("m%1").arg(i));
        }
        // Resumes without waiting for the engine to be online, because the test needs to catch it
        // while it is still synchronising.
        ann.e().resume();
        // Destroyed in the middle of its first synchronisation.
        QVERIFY(pumpUntil([&] { return world.count("GET", "/v1/chats") == 1; }));
        ann.start();
        QVERIFY(ann.connect());
        ann.settle();
        // The second engine works on what the first left behind. Exactly 30 means that the
        // broken-off synchronisation neither lost messages nor stored some twice.
        QCOMPARE(ann.messages(room).size(), size_t(30));
    }
};

QTEST_GUILESS_MAIN(TstEngineLifecycle)
#include "tst_engine_lifecycle.moc"
