// Room operations against the dev server: the pin limit, optimistic prefs with their
// put-back, mute, the direct chat, paging, threads and media links.
#include "core/base/log.h"
#include "sending_world.h"

#include <QtCore/QSemaphore>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using core::Json;
using namespace std::chrono_literals;

// Runs room operations of a real chat engine against the dev server and checks three places: the
// engine's store, the server's request log and what the calls return. Each test builds its own
// SendingWorld, so no rooms, faults or request counts carry over from one test to the next. Most
// tests await an operation to its end and then read the store; effects that arrive by themselves
// are waited for with pumpUntil. Two tests instead destroy the engine in the middle of an
// operation, and there a local TaskScope holds the running coroutines, so that their end can still
// be observed once the engine is gone.
class TestRoomOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Six rooms are made, the world's own and G0 to G4, one more than can be pinned. Indexes 0 to
    // 4 take the pins, and index 5 is the one that must be refused.
    void pinLimitAndPutBack() {
        SendingWorld w;
        std::vector<qint64> rooms{w.roomId};
        for (int i = 0; i < 5; ++i) {
            rooms.push_back(
                w.chats().createGroup(QStringLiteral("G%1").arg(i), w.api.userId, {w.bob}));
        }
        for (const qint64 room : rooms) {  // the chats list shows rooms with a message
            w.chats().post(w.bob, room, QStringLiteral("hello"));
        }
        QVERIFY(w.connect());
        // setPrefs is checked through the local store, so the test first waits until the room
        // created last has arrived there.
        QVERIFY(pumpUntil([&] { return await(w.store->roomById(rooms[5])).has_value(); }));
        for (int i = 0; i < 5; ++i) {
            await(w.engine->setPrefs(rooms[size_t(i)], std::nullopt, true));
        }
        QVERIFY_THROWS_EXCEPTION(chats::PinLimitReached,
                                 await(w.engine->setPrefs(rooms[5], std::nullopt, true)));
        // The refused pin must leave no trace in the store, not even an optimistic one.
        QVERIFY(!await(w.store->roomById(rooms[5]))->pinnedAt);
        // Pinning a pinned chat again passes.
        await(w.engine->setPrefs(rooms[0], std::nullopt, true));
        // Archiving clears the pin at once; a refusal brings it back.
        devserver::Fault refused;
        refused.method = QStringLiteral("PUT");
        refused.path = QStringLiteral("/v1/chats/*/prefs");
        refused.status = 500;
        refused.body = "{\"error\":{\"code\":\"INTERNAL\",\"message\":\"no\"}}";
        // The fault goes in only now, because the pins above use the same method and path and need
        // the server's normal answer.
        w.server().faults().add(refused);
        QVERIFY_THROWS_EXCEPTION(
            core::ApiError, await(w.engine->setPrefs(rooms[1], std::nullopt, std::nullopt, true)));
        const auto back = await(w.store->roomById(rooms[1]));
        // Both halves of the change are undone together: the pin that archiving took away is there
        // again, and the archive mark is gone.
        QVERIFY(back->pinnedAt && !back->archivedAt);
    }

    // The engine goes (sign-out, window closed) while an operation's server answer is being
    // stored: no step may resume into it, and the store stays usable for the next engine.
    void operationsOutliveTheEngine() {
        SendingWorld w;
        const qint64 carol = w.server().auth().createUser(
            {QStringLiteral("carol@example.com"), QStringLiteral("Carol"), {}, {}});
        using Start = std::function<QCoro::Task<void>(chats::ChatEngine&)>;
        const qint64 room = w.roomId;
        // Pairs the path to watch in the request log with the call to start. The vector must
        // outlive the coroutines: a lambda that is itself a coroutine, such as the last one, reads
        // its captures from the closure stored here and not from its own frame.
        const std::vector<std::pair<const char*, Start>> operations{
            {"/v1/chats/*/prefs",
             [room](chats::ChatEngine& e) {
                 return e.setPrefs(room, std::nullopt, true);
             }},
            {"/v1/chats/*/prefs",
             [room](chats::ChatEngine& e) {
                 return e.setPrefs(room, std::nullopt, std::nullopt, true);
             }},
            {"/v1/chats/*/mute",
             [room](chats::ChatEngine& e) {
                 return e.muteRoom(room, QStringLiteral("forever"));
             }},
            {"/v1/chats/direct",
             [carol](chats::ChatEngine& e) -> QCoro::Task<void> {
                 // openDirectChat yields a ChatRoom, so it is wrapped to fit the Task<void>
                 // signature that the other operations return directly.
                 co_await e.openDirectChat(carol);
             }},
        };
        for (const auto& [path, start] : operations) {
            // Adds up PUT and POST because the operations differ in method, and the table names
            // only the path.
            const auto sent = [&w, path = QLatin1String(path)] {
                const auto& log = w.api.server().requests();
                return log.count(QStringLiteral("PUT"), path) +
                       log.count(QStringLiteral("POST"), path);
            };
            QVERIFY(w.connect());
            // The log grows over the rounds. The second round uses the same path as the first, so
            // the count is not zero there and only a rise above this value shows the new request.
            const int before = sent();
            core::TaskScope scope(QStringLiteral("test"), lcChats);
            scope.start(QStringLiteral("operation"), start(*w.engine));
            QVERIFY(pumpUntil([&] { return sent() > before; }));
            // The store's writer is held while the answer comes back, so the operation's
            // next write is still waiting when the engine goes.
            auto gate = std::make_shared<QSemaphore>();
            scope.start(QStringLiteral("held writer"), [&w, gate]() -> QCoro::Task<void> {
                co_await w.store->write([gate](chats::ChatStore&) { gate->acquire(); });
            });
            // Its answer is in: the operation's next write now waits behind the held one.
            QVERIFY(pumpUntil([&] { return w.api.api->inFlightCount() == 0; }));
            // This is the moment under test: the request is answered, the follow-up write is
            // queued, and the engine that started both is destroyed.
            w.engine.reset();
            // Must come after the reset. Released earlier, the operation could finish while the
            // engine still exists, and the test would prove nothing.
            gate->release();
            // Both the held writer and the operation have to end; a coroutine left hanging would
            // keep the count above zero.
            QVERIFY(pumpUntil([&] { return scope.runningCount() == 0; }));
            // The next round connects again and needs an engine, this time a new one on the same
            // store.
            w.makeEngine();
        }
        QVERIFY(await(w.store->roomById(w.roomId)).has_value());
    }

    // The engine goes while a step waits on the other side: a server answer that comes late,
    // or the store's writer held by someone else. The step that follows must not resume
    // into the engine.
    void stepsAfterTheEngineWent_data() {
        // The number is an index into the steps vector of the test body, so rows and steps must
        // keep the same order.
        QTest::addColumn<int>("step");
        QTest::newRow("room refresh, late answer") << 0;
        QTest::newRow("mark all read, late answer") << 1;
        QTest::newRow("block, held writer") << 2;
        QTest::newRow("direct chat, held writer") << 3;
    }
    void stepsAfterTheEngineWent() {
        QFETCH(int, step);
        SendingWorld w;
        const qint64 carol = w.server().auth().createUser(
            {QStringLiteral("carol@example.com"), QStringLiteral("Carol"), {}, {}});
        const qint64 room = w.roomId;
        const qint64 bob = w.bob;
        // One call to interrupt. A null path means that no request is waited for, as with the
        // block; a late answer and a held writer are the two ways to keep the step waiting.
        struct Step {
            const char* method;
            const char* path;
            bool lateAnswer;  // else the writer is held
            std::function<QCoro::Task<void>(chats::ChatEngine&)> start;
        };
        const std::vector<Step> steps{
            {"GET", "/v1/chats/*", true,
             [room](chats::ChatEngine& e) -> QCoro::Task<void> {
                 co_await e.refreshRoom(room);
             }},
            {"POST", "/v1/chats/read-all", true,
             [](chats::ChatEngine& e) {
                 return e.markAllRead();
             }},
            {nullptr, nullptr, false,
             [bob](chats::ChatEngine& e) {
                 return e.setRoomBlocked(bob, chats::BlockedBy::me);
             }},
            {"POST", "/v1/chats/direct", false,
             [carol](chats::ChatEngine& e) -> QCoro::Task<void> {
                 co_await e.openDirectChat(carol);
             }},
        };
        const Step& s = steps[static_cast<size_t>(step)];
        QVERIFY(w.connect());
        // Lets the work that connecting started run out first, so that it does not mix with the
        // step under test.
        QVERIFY(pumpUntil([&] { return w.engine->chain().isIdle(); }));
        core::TaskScope scope(QStringLiteral("test"), lcChats);
        auto gate = std::make_shared<QSemaphore>();
        if (s.lateAnswer) {
            devserver::Fault late;
            late.method = QLatin1String(s.method);
            late.path = QLatin1String(s.path);
            // One second leaves time to see the request in the log and destroy the engine before
            // the answer arrives.
            late.delayMs = 1000;
            w.server().faults().add(late);
        } else {
            // Queued before the step starts, so the step's own write has to line up behind it.
            scope.start(QStringLiteral("held writer"), [&w, gate]() -> QCoro::Task<void> {
                co_await w.store->write([gate](chats::ChatStore&) { gate->acquire(); });
            });
        }
        const int before = s.path ? w.api.count(s.method, s.path) : 0;
        scope.start(QStringLiteral("step"), s.start(*w.engine));
        if (s.path) {
            QVERIFY(pumpUntil([&] { return w.api.count(s.method, s.path) > before; }));
        }
        if (!s.lateAnswer) {
            // The answer is in, the step waits for the writer.
            QVERIFY(pumpUntil([&] { return w.api.api->inFlightCount() == 0; }));
        }
        w.engine.reset();
        // In the late-answer rows nobody waits on the gate, and the release has no effect there.
        gate->release();
        QVERIFY(pumpUntil([&] { return scope.runningCount() == 0; }));
    }

    void muteAndDirectChat() {
        SendingWorld w;
        QVERIFY(w.connect());
        await(w.engine->muteRoom(w.roomId, QStringLiteral("forever")));
        QCOMPARE(await(w.store->roomById(w.roomId))->mutedUntil, QStringLiteral("forever"));
        await(w.engine->muteRoom(w.roomId, std::nullopt));
        QVERIFY(!await(w.store->roomById(w.roomId))->mutedUntil);

        const qint64 carol = w.server().auth().createUser(
            {QStringLiteral("carol@example.com"), QStringLiteral("Carol"), {}, {}});
        // The direct chat already exists on the server, so opening it from the client must find
        // this room and not make a second one.
        const qint64 room = w.chats().openDirect(carol, w.api.userId);
        for (int i = 0; i < 60; ++i) {
            w.chats().state().send(carol, Json{{"type", "send"},
                                               {"clientId", "c" + std::to_string(i)},
                                               {"roomId", room},
                                               {"text", "hi " + std::to_string(i)}});
        }
        const chats::ChatRoom opened = await(w.engine->openDirectChat(carol));
        QCOMPARE(opened.id, room);
        // Opening loads one page, the newest 50 of the 60 messages, which are seq 11 to 60.
        QCOMPARE(w.recent(room).size(), size_t(50));
        // Paging older from the store's oldest: seq 11 -> the 10 before it, then nothing.
        QVERIFY(await(w.engine->loadOlderPage(room)));
        QCOMPARE(w.recent(room).size(), size_t(60));
        // The second call for older messages must answer false from what the engine already knows,
        // so the request count may not move.
        const int before = w.api.count("GET", "/v1/chats/*/messages");
        QVERIFY(!await(w.engine->loadOlderPage(room)));
        QCOMPARE(w.api.count("GET", "/v1/chats/*/messages"), before);
    }

    void threads() {
        SendingWorld w;
        QVERIFY(w.connect());
        const QString root = w.chats().post(w.bob, w.roomId, QStringLiteral("root"));
        QVERIFY(pumpUntil([&] { return w.byText(QStringLiteral("root")).has_value(); }));
        // Offline, the replies cannot come in over the live connection, so whatever the thread
        // holds later was fetched by syncThread or loadOlderThread.
        w.engine->pause();
        QVERIFY(pumpUntil([&] { return !w.online(); }));
        for (int i = 0; i < 60; ++i) {
            w.chats().post(w.bob, w.roomId, QStringLiteral("reply %1").arg(i), root);
        }
        await(w.engine->syncThread(w.roomId, root));
        // The limit of 100 is above every size expected here, so the result counts what the store
        // holds: 50 after the sync, 60 with the older page, 63 after the late replies.
        QCOMPARE(await(w.engine->threadMessages(w.roomId, root, 100)).size(), size_t(50));
        QVERIFY(await(w.engine->loadOlderThread(w.roomId, root)));
        QCOMPARE(await(w.engine->threadMessages(w.roomId, root, 100)).size(), size_t(60));
        for (int i = 0; i < 3; ++i) {
            w.chats().post(w.bob, w.roomId, QStringLiteral("late %1").arg(i), root);
        }
        // A second sync adds the three new replies and keeps the older page loaded before it.
        await(w.engine->syncThread(w.roomId, root));
        QCOMPARE(await(w.engine->threadMessages(w.roomId, root, 100)).size(), size_t(63));
        await(w.engine->markThreadRead(w.roomId, root));
        QVERIFY(pumpUntil([&] { return w.api.count("POST", "/v1/chats/*/threads/*/read") == 1; }));
    }

    void mediaLinks() {
        SendingWorld w;
        QVERIFY(w.connect());
        chats::SendTextOptions options;
        options.attachments = {w.prepared(QStringLiteral("p.jpg"), 64)};
        w.sendText(QStringLiteral("photo"), options);
        // Sent status alone is not enough, since the checks below need a media entry whose expiry
        // they can change.
        QVERIFY(pumpUntil([&] {
            const auto m = w.byText(QStringLiteral("photo"));
            return m && m->status == chats::MessageStatus::sent && !m->media.empty();
        }));
        // A copy, so the expiry times set below change neither the stored message nor the clock.
        chats::ChatMessage m = *w.byText(QStringLiteral("photo"));
        // Two minutes left: used as it is, no request.
        m.media[0].expiresAt = w.api.clock.now().plus(2min);
        QCOMPARE(await(w.engine->ensureFreshMediaLinks(m)).media[0].expiresAt,
                 m.media[0].expiresAt);
        QCOMPARE(w.api.count("POST", "/v1/chats/*/media-urls"), 0);
        // Thirty seconds left: fresh links first.
        m.media[0].expiresAt = w.api.clock.now().plus(30s);
        const chats::ChatMessage fresh = await(w.engine->ensureFreshMediaLinks(m));
        QCOMPARE(w.api.count("POST", "/v1/chats/*/media-urls"), 1);
        QVERIFY(fresh.media[0].expiresAt != m.media[0].expiresAt);
        QVERIFY(fresh.media[0].url.startsWith(QLatin1String("https://")));
        // At most one refresh per 300 s.
        QVERIFY(await(w.engine->refreshMediaLinksIfStale(m)).has_value());
        QVERIFY(!await(w.engine->refreshMediaLinksIfStale(m)).has_value());
        // One second past the 300 s window, reached by moving the virtual clock without any real
        // waiting.
        w.api.clock.setNow(w.api.clock.now().plus(301s));
        QVERIFY(await(w.engine->refreshMediaLinksIfStale(m)).has_value());
    }
};

// Starts a QCoreApplication without a GUI, which is enough for the event loop these tests pump.
QTEST_GUILESS_MAIN(TestRoomOperations)
#include "tst_room_operations.moc"
