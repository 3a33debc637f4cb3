// The chat socket session against the dev server over TLS and WebSocket, on virtual time:
// authentication and the "ready" limit, back-off and its wakes, close codes,
// pause/resume/hold, routing of every frame kind, hostile and oversized frames and the typing
// rate limit.
#include "socket_harness.h"

#include <QtTest/QtTest>
#include <QtWebSockets/QWebSocket>

using namespace orbelin;
using namespace orbelin::test;
using core::Json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The sockets are real but time is virtual. Advancing h.clock fires timeouts and back-off waits,
// while anything that crosses the network needs the event loop, so results are awaited with
// pumpUntil(). The harness records what the connection does: opens counts the attempts, delays
// holds each back-off wait, and staleTokens holds what was passed with each request for a token.
class TestChatSocket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The scheme follows the base, https to wss and http to ws, and host and port are kept. The
    // path and query of the base are replaced and not extended: "/base/path?x=1" leaves no trace.
    void socketUrl_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("socket");
        QTest::newRow("https with port and path")
            << QStringLiteral("https://api.example.com:8443/base/path?x=1")
            << QStringLiteral("wss://api.example.com:8443/v1/ws?features=channels");
        QTest::newRow("https without port")
            << QStringLiteral("https://api.example.com")
            << QStringLiteral("wss://api.example.com/v1/ws?features=channels");
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:8080/")
                              << QStringLiteral("ws://127.0.0.1:8080/v1/ws?features=channels");
    }
    void socketUrl() {
        QFETCH(QString, base);
        QFETCH(QString, socket);
        QCOMPARE(core::chatSocketUrl(QUrl(base)).toString(), socket);
    }

    // From attempt 1 on the delay doubles: 1, 2, 4, 8, 16 s. Attempt 6 would give 32 s and is
    // capped at 30. Attempt 0 waits 1 s as well.
    void reconnectDelays() {
        const std::vector<int> expected{1, 1, 2, 4, 8, 16, 30, 30, 30};
        for (int n = 0; n < static_cast<int>(expected.size()); ++n) {
            QCOMPARE(core::chatReconnectDelay(n), milliseconds(expected[n] * 1000));
        }
        // Doubling 999 times would overflow any integer, so the cap has to hold without computing
        // the full power.
        QCOMPARE(core::chatReconnectDelay(1000), milliseconds(30'000));
    }

    void decodeFrame_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("drop");  // -1: a frame
        QTest::newRow("frame") << QByteArray(R"({"type":"ready"})") << -1;
        QTest::newRow("not json") << QByteArray("hello") << int(core::FrameDrop::malformed);
        QTest::newRow("array") << QByteArray("[1,2]") << int(core::FrameDrop::notObject);
        // A type that is not text is treated like a missing one, so code behind the decoder can
        // read "type" as a string.
        QTest::newRow("number type") << QByteArray(R"({"type":5})") << int(core::FrameDrop::noType);
        QTest::newRow("no type") << QByteArray("{}") << int(core::FrameDrop::noType);
        // 300 nested arrays are well-formed JSON, yet the result is malformed and not notObject:
        // the parser gives up on the depth before the outer type is looked at.
        QTest::newRow("deep nesting")
            << QByteArray(300, '[') + QByteArray(300, ']') << int(core::FrameDrop::malformed);
        // The text alone fills the limit, and the JSON around it takes the frame past it.
        QTest::newRow("huge") << QByteArray(R"({"type":"message","text":")") +
                                     QByteArray(core::ChatSocket::kMaxFrameBytes, 'a') +
                                     QByteArray(R"("})")
                              << int(core::FrameDrop::tooLarge);
        // Under the limit in UTF-16 units, over it once converted.
        QTest::newRow("huge in UTF-8")
            << QByteArray(R"({"type":"message","text":")") +
                   QString(core::ChatSocket::kMaxFrameBytes / 2, QChar(0x04E9)).toUtf8() +
                   QByteArray(R"("})")
            << int(core::FrameDrop::tooLarge);
    }
    // The bytes as given, and the text as the WebSocket hands it over.
    void decodeFrame() {
        QFETCH(QByteArray, text);
        QFETCH(int, drop);
        // Both entry points must agree on every row, since one takes bytes and the other has to
        // convert first.
        for (const auto& decoded : {core::ChatSocket::decodeFrame(text),
                                    core::ChatSocket::decodeText(QString::fromUtf8(text))}) {
            if (drop < 0) {
                QVERIFY(decoded.frame.has_value());
            } else {
                QVERIFY(!decoded.frame);
                QCOMPARE(int(*decoded.drop), drop);
            }
        }
    }

    // Frames are handed to routeFrame() directly with a null socket, so no connection is needed.
    // Until "ready" has come, chat and call frames alike are lost and not kept for later.
    void framesBeforeReadyAreDropped() {
        SocketHarness h;
        h.connection->routeFrame(nullptr, Json{{"type", "message"}, {"roomId", 1}});
        h.connection->routeFrame(nullptr, Json{{"type", "call.offer"}});
        h.connection->routeFrame(nullptr, Json{{"type", "ready"}});
        h.connection->routeFrame(nullptr, Json{{"type", "message"}, {"roomId", 2}});
        // Only the frame with roomId 2 arrives. "ready" opens the gate but is not passed to the
        // chat handler itself, or the count would be 2.
        QVERIFY(pumpUntil([&] { return h.chatFrames.size() == 1; }));
        QCOMPARE(h.chatFrames[0]["roomId"], 2);
        QVERIFY(h.callFrames.empty());
    }

    // Frames that came while the chain was busy reach the handler in one call, in order. A
    // job queued behind them, or a frame of another socket, starts the next call, so the
    // order with the chain's other jobs stays the order of arrival.
    void framesWaitingOnTheChainGoTogether() {
        core::VirtualClock clock;
        // The chain runs one job at a time. The connection queues its handler calls on it, next to
        // the jobs the test posts.
        core::SerialQueue chain;
        std::vector<std::vector<int>> calls;  // the "n" of the frames each call was given
        std::vector<std::string> handled;
        std::vector<core::ChatSocketPtr> sockets;
        core::ChatConnectionHooks hooks;
        // The run is passed by reference and the handler takes frames off its front. What it
        // leaves there is how the connection knows what has not been handled.
        hooks.handleFrames = [&](core::ChatSocketPtr socket,
                                 core::ChatFrameRun& frames) -> QCoro::Task<void> {
            std::vector<int> given;
            for (const Json& frame : frames) {
                given.push_back(frame["n"].get<int>());
            }
            calls.push_back(std::move(given));
            sockets.push_back(socket);
            while (!frames.empty()) {
                handled.push_back(std::to_string(frames.front()["n"].get<int>()));
                frames.pop_front();
            }
            co_return;
        };
        core::ChatConnection connection(QUrl(), std::move(hooks), chain, clock);
        // Without this the frames below would be dropped as coming too early.
        connection.routeFrame(nullptr, Json{{"type", "ready"}});
        // A job that waits for the gate keeps the chain busy, so the frames routed meanwhile have
        // to queue up.
        core::OneShot<> gate;
        chain.post([gate]() -> QCoro::Task<void> { co_await gate.settled(); });
        const auto frame = [](int n) {
            return Json{{"type", "message"}, {"n", n}};
        };
        connection.routeFrame(nullptr, frame(1));
        connection.routeFrame(nullptr, frame(2));
        connection.routeFrame(nullptr, frame(3));
        QCOMPARE(connection.framesWaiting(), 3);
        // This job closes the first group. If frame 4 still joined frames 1 to 3, it would be
        // handled before a job that was queued ahead of it.
        chain.post([&]() -> QCoro::Task<void> {
            handled.push_back("job");
            co_return;
        });
        connection.routeFrame(nullptr, frame(4));
        connection.routeFrame(nullptr, frame(5));
        // Counts only the group that is still being filled, 4 and 5. The first three wait behind
        // the gate in a group of their own.
        QCOMPARE(connection.framesWaiting(), 2);
        // Never connected: it only serves as a second identity, different from the null socket
        // used so far.
        const auto other = std::make_shared<core::ChatSocket>(std::make_unique<QWebSocket>());
        connection.routeFrame(other, frame(6));
        QCOMPARE(connection.framesWaiting(), 1);
        // Everything is routed before the gate opens, so the grouping below depends on the order
        // of the calls and not on timing.
        gate.setValue();
        QVERIFY(pumpUntil([&] { return chain.isIdle(); }));
        // The job splits 3 from 4 and the other socket splits 5 from 6, which makes three calls
        // for six frames.
        QCOMPARE(calls, (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5}, {6}}));
        QCOMPARE(handled, (std::vector<std::string>{"1", "2", "3", "job", "4", "5", "6"}));
        QCOMPARE(sockets, (std::vector<core::ChatSocketPtr>{nullptr, nullptr, other}));
        // Once the chain is idle a frame's job starts at once and gathers nothing.
        connection.routeFrame(nullptr, frame(7));
        // There is no pumping before these checks: with an idle chain the handler has already run
        // when routeFrame() returns.
        QCOMPARE(connection.framesWaiting(), 0);
        QCOMPARE(handled.back(), "7");
    }

    // A handler that throws loses what it took, and only that: it is called again for the
    // rest (the front frame is dropped when it took none).
    void aFrameThatThrowsCostsOnlyItself() {
        core::VirtualClock clock;
        core::SerialQueue chain;
        std::vector<int> handled;
        int calls = 0;
        core::ChatConnectionHooks hooks;
        // Throws in two ways: with the frame still at the front ("refuse") and after it was taken
        // off ("bad"). The connection has to get past both.
        hooks.handleFrames = [&](core::ChatSocketPtr,
                                 core::ChatFrameRun& frames) -> QCoro::Task<void> {
            ++calls;
            // If the connection did not drop the front frame itself in this case, it would call
            // the handler with the same frame for ever.
            if (frames.front().value("refuse", false)) {
                throw std::runtime_error("refused before taking it");
            }
            while (!frames.empty()) {
                // The frame is moved out and popped before it is looked at, so a throw further
                // down loses this frame alone.
                const Json frame = std::move(frames.front());
                frames.pop_front();
                if (frame.value("bad", false)) {
                    throw std::runtime_error("bad frame");
                }
                handled.push_back(frame["n"].get<int>());
            }
            co_return;
        };
        core::ChatConnection connection(QUrl(), std::move(hooks), chain, clock);
        connection.routeFrame(nullptr, Json{{"type", "ready"}});
        core::OneShot<> gate;
        chain.post([gate]() -> QCoro::Task<void> { co_await gate.settled(); });
        connection.routeFrame(nullptr, Json{{"type", "message"}, {"n", 1}});
        connection.routeFrame(nullptr, Json{{"type", "message"}, {"n", 2}, {"bad", true}});
        connection.routeFrame(nullptr, Json{{"type", "message"}, {"n", 3}, {"refuse", true}});
        connection.routeFrame(nullptr, Json{{"type", "message"}, {"n", 4}});
        // All four frames were routed behind the gate and form one group, so a single handler call
        // starts with all of them.
        gate.setValue();
        QVERIFY(pumpUntil([&] { return chain.isIdle(); }));
        QCOMPARE(handled, (std::vector<int>{1, 4}));
        // The first call handles 1, takes 2 and throws. The second finds 3 at the front and
        // refuses it, so it is dropped. The third handles 4.
        QCOMPARE(calls, 3);
    }

    // The plain good case: one attempt, one "auth" frame, one synchronisation.
    void connectsAuthenticatesAndSyncs() {
        SocketHarness h;
        QVERIFY(h.connectAndSync());
        QCOMPARE(h.framesOfType("auth"), 1);
        // The front of the received frames is the first one the server got, so this also checks
        // that nothing was sent ahead of the authentication.
        QCOMPARE(QString::fromStdString(h.chats().receivedFrames().front().value("token", "")),
                 h.token);
        QCOMPARE(h.syncs, 1);
        QCOMPARE(h.opens, 1);
        QCOMPARE(h.staleTokens.size(), size_t(1));
        // The first request for a token names no stale one, so nothing asks for a refresh without
        // need.
        QVERIFY(!h.staleTokens[0]);
    }

    // The server takes the "auth" frame and stays silent, so only the time limit can end the
    // attempt.
    void noReadyWithinTenSeconds() {
        SocketHarness h;
        h.chats().socketFaults().silentAuth = true;
        h.connection->resume();
        // The connection is real, so it has to get this far before virtual time moves. Otherwise
        // the clock would advance ahead of the wait that is being tested.
        QVERIFY(pumpUntil([&] { return h.framesOfType("auth") == 1; }));
        QCOMPARE(h.connection->state(), core::ChatConnectionState::connecting);
        // 9999 ms change nothing, and one more millisecond makes the 10 seconds. Testing both
        // sides pins the limit exactly.
        h.clock.advance(milliseconds(9'999));
        QCoreApplication::processEvents();
        QVERIFY(h.delays.empty());
        h.clock.advance(milliseconds(1));
        QVERIFY(pumpUntil([&] { return h.delays.size() == 1; }));
        QCOMPARE(h.delays[0], milliseconds(1000));
        QCOMPARE(h.connection->state(), core::ChatConnectionState::offline);
        // Switched off before the back-off ends, so that the second attempt gets its "ready".
        h.chats().socketFaults().silentAuth = false;
        h.clock.advance(seconds(1));
        QVERIFY(pumpUntil([&] { return h.online(); }));
        QCOMPARE(h.opens, 2);
    }

    // Nothing listens on the port, so every attempt fails. The waits are those of
    // chatReconnectDelay() for 1 to 7, because the first failure already counts as one.
    void backOffGrowsToThirtySeconds() {
        SocketHarness h(QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(unusedPort())));
        h.connection->resume();
        const std::vector<int> expected{1, 2, 4, 8, 16, 30, 30};
        for (size_t i = 0; i < expected.size(); ++i) {
            QVERIFY(pumpUntil([&] { return h.delays.size() == i + 1; }));
            QCOMPARE(h.delays[i], milliseconds(expected[i] * 1000));
            // Taken during the wait, so the checks below show that no attempt starts a millisecond
            // early and that exactly one starts on time.
            const int opens = h.opens;
            h.clock.advance(milliseconds(expected[i] * 1000 - 1));
            QCoreApplication::processEvents();
            QCOMPARE(h.opens, opens);  // still waiting
            h.clock.advance(milliseconds(1));
            // The new attempt has to be seen before the next round, which waits for it to fail and
            // to record the next delay.
            QVERIFY(pumpUntil([&] { return h.opens == opens + 1; }));
        }
    }

    // Goes through the codes on one connection, and the steps depend on each other: what 4401 does
    // depends on whether a synchronisation has succeeded since the last one.
    void closeCodeRules() {
        SocketHarness h;
        QVERIFY(h.connectAndSync());
        const QString first = h.token;
        // 4401 after a good connection: refreshed token, reopened at once.
        h.holdSync = true;
        h.chats().closeSockets(h.userId, 4401);
        QVERIFY(pumpUntil([&] { return h.opens == 2 && h.online(); }));
        QVERIFY(h.delays.empty());
        // The token the server rejected is passed back as stale, which is what makes the token
        // source fetch a new one and not return the same again.
        QCOMPARE(h.staleTokens.back(), std::optional<QString>(first));
        QVERIFY(h.token != first);
        // 4401 again before the synchronisation succeeded: the back-off, 2 s.
        h.chats().closeSockets(h.userId, 4401);
        QVERIFY(pumpUntil([&] { return h.delays.size() == 1; }));
        // Two seconds is the delay for attempt 2. Without a finished synchronisation the count
        // goes on, so a server that keeps rejecting fresh tokens is not called in a tight loop.
        QCOMPARE(h.delays[0], milliseconds(2000));
        // Lets the next connection finish its synchronisation. It has to be released before the
        // clock starts that attempt.
        h.holdSync = false;
        h.syncGate.setValue();
        h.clock.advance(seconds(2));
        QVERIFY(pumpUntil([&] { return h.opens == 3 && h.online(); }));
        // 4429: offline for good, no further attempts.
        h.chats().closeSockets(h.userId, 4429);
        QVERIFY(pumpUntil([&] { return !h.connection->loopRunning(); }));
        QCOMPARE(h.connection->state(), core::ChatConnectionState::offline);
        // The connection gives up the wish for a socket itself, so a later wake has nothing to
        // retry until somebody asks again.
        QVERIFY(!h.connection->wantsSocket());
        // Four times the longest back-off. An attempt still planned would have started by now.
        h.clock.advance(seconds(120));
        QCoreApplication::processEvents();
        QCOMPARE(h.opens, 3);
        // Wanted anew, it connects again.
        QVERIFY(h.connectAndSync());
        QCOMPARE(h.opens, 4);
    }

    // Here the refusal answers the very first "auth", not a connection that was already good.
    void closeCode4403RefreshesToo() {
        SocketHarness h;
        h.chats().socketFaults().refuseAuthCount = 1;
        h.chats().socketFaults().refuseAuthCode = 4403;
        h.connection->resume();
        QVERIFY(pumpUntil([&] { return h.online(); }));
        QCOMPARE(h.opens, 2);
        QVERIFY(h.delays.empty());  // the first attempt counts as a good one before it
        // The second attempt names the refused token as stale, as after 4401.
        QVERIFY(h.staleTokens.back().has_value());
    }

    // The server answers "ready" each time, but the synchronisation fails. Being online is not
    // enough to count as a success.
    void failedSyncClosesAndBacksOff() {
        SocketHarness h;
        h.failSync = true;
        h.connection->resume();
        QVERIFY(pumpUntil([&] { return h.delays.size() == 1; }));
        QCOMPARE(h.delays[0], milliseconds(1000));
        h.clock.advance(seconds(1));
        QVERIFY(pumpUntil([&] { return h.delays.size() == 2; }));
        // If "ready" alone reset the counter, this wait would be 1 s again, and a server that
        // accepts but cannot synchronise would be tried every second.
        QCOMPARE(h.delays[1], milliseconds(2000));  // the counter was never reset
    }

    // Follows one connection through all combinations of pause, resume and hold. The counts run on
    // from step to step.
    void pauseResumeAndHold() {
        SocketHarness h;
        QVERIFY(h.connectAndSync());
        h.connection->pause();
        // Checked without pumping: the release happens within pause() itself, while the loop ends
        // only later.
        QCOMPARE(h.releases, 1);
        QVERIFY(pumpUntil([&] { return !h.connection->loopRunning(); }));
        QCOMPARE(h.connection->state(), core::ChatConnectionState::offline);
        // A wanted close is no failure, so no wait is started.
        QVERIFY(h.delays.empty());

        // Resume reconnects; resume while connected and synchronised resyncs instead.
        QVERIFY(h.connectAndSync());
        QCOMPARE(h.opens, 2);
        h.connection->resume();
        // The second resume opens nothing, since opens was 2 already. It asks for a new
        // synchronisation, so that changes missed in the meantime are fetched.
        QCOMPARE(h.resyncs, 1);

        // A call holds the socket through a pause; letting go makes the pause happen.
        h.connection->holdConnection(true);
        h.connection->pause();
        // Still the one release from the first pause: while held, the pause is only remembered.
        QCOMPARE(h.releases, 1);
        QVERIFY(h.online());
        h.connection->holdConnection(false);
        QCOMPARE(h.releases, 2);
        QVERIFY(pumpUntil([&] { return !h.connection->loopRunning(); }));

        // A hold while paused wants the socket again.
        h.connection->holdConnection(true);
        QVERIFY(pumpUntil([&] { return h.online() && h.synced(); }));
        QCOMPARE(h.opens, 3);
    }

    // The clock is never advanced here, so the back-off cannot run out by itself. Only the pause
    // can end the wait and with it the loop.
    void pauseWakesTheBackOffWait() {
        SocketHarness h(QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(unusedPort())));
        h.connection->resume();
        QVERIFY(pumpUntil([&] { return h.delays.size() == 1; }));
        h.connection->pause();
        QVERIFY(pumpUntil([&] { return !h.connection->loopRunning(); }));
        // The wait was ended to stop, not to try again, so there is no second attempt.
        QCOMPARE(h.opens, 1);
    }

    // With the back-off at 30 s, a wake (the network is back, or the window was activated)
    // ends the wait at once; the attempt count stays, so a failed try waits 30 s again.
    void wakeEndsTheBackOffAtOnce_data() {
        QTest::addColumn<bool>("byResume");
        QTest::addColumn<bool>("stillDown");
        QTest::newRow("network back") << false << false;
        QTest::newRow("window activated") << true << false;
        QTest::newRow("woken while still down") << false << true;
    }
    void wakeEndsTheBackOffAtOnce() {
        QFETCH(bool, byResume);
        QFETCH(bool, stillDown);
        SocketHarness h;
        // Sends the attempts to a port where nothing listens, so they fail until divertTo is
        // reset.
        h.divertTo = unusedPort();
        h.connection->resume();
        // Runs the back-off up to its cap. Each shorter wait is skipped by advancing the clock,
        // but the 30 s wait is left running, because that is the one the wake has to end.
        while (h.delays.empty() || h.delays.back() < seconds(30)) {
            const size_t waits = h.delays.size();
            QVERIFY(pumpUntil([&] { return h.delays.size() == waits + 1; }));
            if (h.delays.back() < seconds(30)) {
                h.clock.advance(h.delays.back());
            }
        }
        const int opens = h.opens;
        const size_t waits = h.delays.size();
        // Only the server's side changes here. The connection does not notice it and would go on
        // waiting without the wake.
        if (!stillDown) {
            h.divertTo.reset();
        }
        // Both ways have to do the same while a wait is running. A resume() asks for a resync only
        // when the socket is already up.
        if (byResume) {
            h.connection->resume();
        } else {
            h.connection->retryNow();
        }
        if (stillDown) {
            QVERIFY(pumpUntil([&] { return h.delays.size() == waits + 1; }));
            // 30 s again and not 1 s: a wake shortens the wait but does not reset the count, so
            // repeated wakes cannot bring back quick retries.
            QCOMPARE(h.delays.back(), milliseconds(30'000));
            QCOMPARE(h.opens, opens + 1);
            return;
        }
        QVERIFY(pumpUntil([&] { return h.online() && h.synced(); }));
        QCOMPARE(h.opens, opens + 1);
        // The clock has not moved since the wake, and no new delay was recorded: the attempt came
        // from the wake itself.
        QCOMPARE(h.delays.size(), waits);
        // Online, a wake opens nothing more.
        h.connection->retryNow();
        QCoreApplication::processEvents();
        QCOMPARE(h.opens, opens + 1);
    }

    // "call." frames go to the call handler and "link.rejected" to the link handler. What is left
    // goes to the chat handler, unknown types included.
    void routesEveryFrameKind() {
        SocketHarness h;
        QVERIFY(h.connectAndSync());
        const std::vector<Json> frames{
            Json{{"type", "message"}, {"roomId", 1}, {"id", "m1"}},
            Json{{"type", "call.offer"}, {"callId", "c1"}},
            Json{{"type", "error"}, {"callId", "c1"}, {"code", "BUSY"}},
            Json{{"type", "link.rejected"}, {"sessionId", 3}},
            Json{{"type", "error"}, {"clientId", "x"}, {"code", "BAD_FRAME"}},
            Json{{"type", "error"}, {"callId", 5}},
            Json{{"type", "read"}, {"roomId", 1}, {"seq", 3}, {"userId", 2}},
            Json{{"type", "typing"}, {"roomId", 1}, {"userId", 2}},
            Json{{"type", "presence"}, {"userId", 2}, {"online", true}},
            Json{{"type", "room"}, {"roomId", 1}},
            Json{{"type", "deleted"}, {"roomId", 1}, {"messageId", "m1"}},
            Json{{"type", "scheduled.failed"}, {"code", "X"}},
            Json{{"type", "edited"}, {"roomId", 1}, {"messageId", "m1"}, {"text", "t"}},
            Json{{"type", "thread"}, {"roomId", 1}},
            Json{{"type", "prefs"}, {"roomId", 1}},
            Json{{"type", "hidden"}, {"roomId", 1}, {"messageId", "m1"}},
            Json{{"type", "unhidden"}, {"roomId", 1}, {"messageId", "m1"}},
            Json{{"type", "reaction"}, {"roomId", 1}, {"messageId", "m1"}},
            Json{{"type", "poll"}, {"roomId", 1}, {"messageId", "m1"}},
            Json{{"type", "something.new"}},
        };
        for (const Json& frame : frames) {
            h.chats().pushFrame(h.userId, frame);
        }
        // 20 frames are pushed. One is for links and two are for calls, which leaves 17 for chats.
        QVERIFY(pumpUntil([&] { return h.chatFrames.size() == frames.size() - 3; }));
        QCOMPARE(h.callFrames.size(), size_t(2));
        QCOMPARE(h.callFrames[0]["type"], "call.offer");
        // An "error" goes to the calls only if its callId is text. The one with the number 5 lands
        // with the chats, as does the one with a clientId, hence two errors in the list below.
        QCOMPARE(h.callFrames[1]["code"], "BUSY");
        QCOMPARE(h.linkFrames.size(), size_t(1));
        // Chat frames reach the handler one at a time in arrival order.
        std::vector<std::string> types;
        for (const Json& frame : h.chatFrames) {
            types.push_back(frame["type"].get<std::string>());
        }
        // "something.new" is passed on and not dropped: the connection does not judge types it
        // does not know and leaves that to the handler.
        const std::vector<std::string> expected{"message", "error",        "error",
                                                "read",    "typing",       "presence",
                                                "room",    "deleted",      "scheduled.failed",
                                                "edited",  "thread",       "prefs",
                                                "hidden",  "unhidden",     "reaction",
                                                "poll",    "something.new"};
        QCOMPARE(types, expected);
    }

    // Five of the six texts fail in decoding. The sixth is an object with a text type and passes,
    // because decoding does not check the other fields.
    void hostileFramesAreDroppedAndTheSocketStays() {
        SocketHarness h;
        QVERIFY(h.connectAndSync());
        const QList<QString> hostile{
            QStringLiteral("not json"),
            QStringLiteral("[1,2]"),
            QStringLiteral("{\"type\":5}"),
            QStringLiteral("{}"),
            QString(300, QLatin1Char('[')) + QString(300, QLatin1Char(']')),
            QStringLiteral("{\"type\":\"message\",\"roomId\":\"text\"}"),
        };
        for (const QString& text : hostile) {
            h.chats().pushRaw(h.userId, text);
        }
        // Pushed last as a marker. Frames arrive in order, so once it is there, everything before
        // it has been dealt with.
        h.chats().pushFrame(h.userId, Json{{"type", "message"}, {"roomId", 9}});
        // The mistyped "message" reaches the handler (which checks its fields); the rest
        // never become frames.
        QVERIFY(pumpUntil([&] { return h.chatFrames.size() == 2; }));
        QCOMPARE(h.chatFrames[1]["roomId"], 9);
        // Each bad frame is counted and costs nothing else: the socket stays the same and no
        // second attempt is made.
        QCOMPARE(h.connection->currentSocket()->droppedCount(), 5);
        QVERIFY(h.online());
        QCOMPARE(h.opens, 1);
    }

    // The socket itself refuses a message past the frame limit, from a frame's header or as
    // its frames add up, before the message is assembled: it closes with "too much data"
    // and the loop connects again.
    void messagesPastTheLimitCloseTheSocket_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("frameBytes");  // 0: the server's usual frames
        QTest::addColumn<bool>("delivered");
        constexpr qint64 limit = core::ChatSocket::kMaxFrameBytes;
        // The limit itself is still allowed, and one byte more is not. Both are tested as a single
        // frame and split up, since the size is known from the header in one case and only by
        // adding up in the other.
        QTest::newRow("one frame at the limit") << limit << limit << true;
        QTest::newRow("frames at the limit") << limit << qint64(0) << true;
        QTest::newRow("one frame past the limit") << limit + 1 << limit + 1 << false;
        QTest::newRow("frames past the limit") << limit + 1 << qint64(0) << false;
    }
    void messagesPastTheLimitCloseTheSocket() {
        QFETCH(qint64, size);
        QFETCH(qint64, frameBytes);
        QFETCH(bool, delivered);
        SocketHarness h;
        QVERIFY(h.connectAndSync());
        // Holding the pointer keeps the first socket readable after the loop has replaced it,
        // which the checks of its close code need.
        const core::ChatSocketPtr first = h.connection->currentSocket();
        const QString head = QStringLiteral("{\"type\":\"message\",\"text\":\"");
        const QString tail = QStringLiteral("\"}");
        // Fills up to exactly "size" characters. All of them are ASCII, so this is the size in
        // bytes too.
        const QString text =
            head + QString(size - head.size() - tail.size(), QLatin1Char('a')) + tail;
        h.chats().pushRaw(h.userId, text, frameBytes);
        // Shows whether the socket survived: after an allowed message it arrives as the second
        // frame, after one past the limit it must not arrive.
        h.chats().pushFrame(h.userId, Json{{"type", "message"}, {"roomId", 9}});
        if (delivered) {
            QVERIFY(pumpUntil([&] { return h.chatFrames.size() == 2; }));
            QCOMPARE(h.chatFrames[0]["text"].get<std::string>().size(),
                     size_t(size - head.size() - tail.size()));
            // No drop is counted, so decodeText() accepts a message at the limit as well. The two
            // limits agree.
            QCOMPARE(first->droppedCount(), 0);
            QVERIFY(h.delays.empty());
            return;
        }
        QVERIFY(pumpUntil([&] { return h.delays.size() == 1; }));
        QVERIFY(!first->isOpen());
        QCOMPARE(first->closeCode(), std::optional<int>(1009));
        // Neither the large message nor the one behind it reached the handler.
        QVERIFY(h.chatFrames.empty());
        // The close counts as a normal failure with its back-off, so the clock has to move before
        // the next attempt.
        h.clock.advance(h.delays[0]);
        QVERIFY(pumpUntil([&] { return h.online() && h.synced(); }));
        QCOMPARE(h.opens, 2);
    }

    void typingIsRateLimited() {
        SocketHarness h;
        const qint64 peer = h.dev.server().auth().createUser(
            {QStringLiteral("bo@example.com"), QStringLiteral("Bo"), {}, {}});
        const qint64 room = h.chats().openDirect(h.userId, peer);
        // If this call started the window although nothing was sent, the first call after
        // connecting would be swallowed and the first count below would stay at 0.
        h.connection->sendTyping(room);  // offline: nothing, and no window starts
        QVERIFY(h.connectAndSync());
        h.connection->sendTyping(room);
        h.connection->sendTyping(room);
        h.clock.advance(milliseconds(2'999));
        // 2999 ms after the frame that was sent the window is still open, so of these three calls
        // only the first gets through.
        h.connection->sendTyping(room);
        QVERIFY(pumpUntil([&] { return h.framesOfType("typing") == 1; }));
        h.clock.advance(milliseconds(1));
        // Exactly 3000 ms after the first frame the next one may go. The swallowed calls did not
        // extend the window.
        h.connection->sendTyping(room);
        QVERIFY(pumpUntil([&] { return h.framesOfType("typing") == 2; }));
        QCOMPARE(h.chats().receivedFrames().back(), Json({{"type", "typing"}, {"roomId", room}}));
    }

    // The dev server's side of the socket: the echo, client-id idempotency, edits, reads
    // and error frames.
    void sendEchoEditReadAndErrors() {
        SocketHarness h;
        const qint64 peer = h.dev.server().auth().createUser(
            {QStringLiteral("bo@example.com"), QStringLiteral("Bo"), {}, {}});
        const qint64 room = h.chats().openDirect(h.userId, peer);
        QVERIFY(h.connectAndSync());
        const Json send{{"type", "send"}, {"clientId", "c-1"}, {"roomId", room}, {"text", "hi"}};
        h.connection->currentSocket()->send(send);
        // The same clientId must not make a second message. The server repeats the echo instead,
        // so both carry the same id and seq 1, and the room's lastSeq stays 1.
        h.connection->currentSocket()->send(send);  // a re-send after a lost echo
        QVERIFY(pumpUntil([&] { return h.chatFrames.size() == 2; }));
        for (const Json& echo : h.chatFrames) {
            QCOMPARE(echo["type"], "message");
            QCOMPARE(echo["clientId"], "c-1");
            QCOMPARE(echo["seq"], 1);
            QCOMPARE(echo["roomId"], room);
        }
        QCOMPARE(h.chatFrames[0]["id"], h.chatFrames[1]["id"]);
        QCOMPARE(h.chats().state().room(room)->lastSeq, 1);

        const std::string id = h.chatFrames[0]["id"].get<std::string>();
        h.connection->currentSocket()->send(Json{{"type", "edit"},
                                                 {"clientId", "e-1"},
                                                 {"roomId", room},
                                                 {"messageId", id},
                                                 {"text", "hello"},
                                                 {"mentions", Json::array()}});
        h.connection->currentSocket()->send(Json{{"type", "read"}, {"roomId", room}, {"seq", 1}});
        h.connection->currentSocket()->send(
            Json{{"type", "send"}, {"roomId", room}, {"text", "x"}});
        // The room does not exist. The error carries the clientId back, which lets a client find
        // the send it belongs to.
        h.connection->currentSocket()->send(
            Json{{"type", "send"}, {"clientId", "c-2"}, {"roomId", room + 50}, {"text", "x"}});
        h.connection->currentSocket()->send(Json{{"type", "edit"},
                                                 {"clientId", "e-2"},
                                                 {"roomId", room},
                                                 {"messageId", "nope"},
                                                 {"text", "x"},
                                                 {"mentions", Json::array()}});
        // Two echoes and one answer for each of the five frames above. The answers are checked by
        // position, so the order of the sends matters.
        QVERIFY(pumpUntil([&] { return h.chatFrames.size() == 7; }));
        QCOMPARE(h.chatFrames[2]["type"], "edited");
        QCOMPARE(h.chatFrames[2]["clientId"], "e-1");
        QCOMPARE(h.chatFrames[2]["text"], "hello");
        QCOMPARE(h.chatFrames[3],
                 Json({{"type", "read"}, {"roomId", room}, {"seq", 1}, {"userId", h.userId}}));
        // The refused send had no clientId, so the error cannot name one.
        QCOMPARE(h.chatFrames[4], Json({{"type", "error"}, {"code", "BAD_FRAME"}}));
        QCOMPARE(h.chatFrames[5],
                 Json({{"type", "error"}, {"code", "CHAT_NOT_FOUND"}, {"clientId", "c-2"}}));
        QCOMPARE(h.chatFrames[6]["code"], "MESSAGE_NOT_FOUND");

        // Refusals on demand: a code for the next send, and a send swallowed without echo.
        h.chats().socketFaults().sendErrorCode = QStringLiteral("RATE_LIMITED");
        // One refusal only: the code applies to the next send and leaves the connection online.
        h.chats().socketFaults().sendErrorCount = 1;
        h.chats().socketFaults().dropSendCount = 0;
        h.connection->currentSocket()->send(
            Json{{"type", "send"}, {"clientId", "c-3"}, {"roomId", room}, {"text", "y"}});
        QVERIFY(pumpUntil([&] { return h.chatFrames.size() == 8; }));
        QCOMPARE(h.chatFrames[7],
                 Json({{"type", "error"}, {"code", "RATE_LIMITED"}, {"clientId", "c-3"}}));
        QVERIFY(h.online());
    }

    // A refused refresh token cannot be cured by trying again, so the loop has to end and not go
    // into the back-off.
    void refusedSessionEndsTheLoop() {
        SocketHarness h;
        // The test builds its own connection with hooks that count. From the harness it uses only
        // the chain and the clock.
        core::ChatConnectionHooks hooks;
        int opens = 0;
        hooks.connect = [&opens](QUrl) -> QCoro::Task<core::ChatSocketPtr> {
            ++opens;
            co_return core::ChatSocketPtr();
        };
        hooks.accessToken = [](std::optional<QString>) -> QCoro::Task<QString> {
            throw core::ApiError::invalidRefreshToken();
            // Never reached, but needed: without a co_return the lambda would be no coroutine, and
            // the exception would leave the call itself and not the awaited task.
            co_return QString();
        };
        int drops = 0;
        hooks.dropConnection = [&drops] {
            ++drops;
        };
        core::ChatConnection connection(QUrl(), std::move(hooks), h.chain, h.clock);
        connection.resume();
        QVERIFY(pumpUntil([&] { return !connection.loopRunning(); }));
        // The token is asked for before the socket is opened, so without one no attempt is made at
        // all.
        QCOMPARE(opens, 0);
        // The owner is told once that the connection is gone, although it never came up.
        QCOMPARE(drops, 1);
        QCOMPARE(connection.state(), core::ChatConnectionState::offline);
    }
};

QTEST_GUILESS_MAIN(TestChatSocket)
#include "tst_chat_socket.moc"
