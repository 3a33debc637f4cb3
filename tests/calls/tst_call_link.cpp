// The peer link's candidate queue, the capture limit and permission mapping, and the
// online changes of the signal link.
#include "call_fakes.h"
#include "core/base/clock.h"
#include "features/calls/link/media_capture.h"
#include "features/calls/signal/call_signal_link.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;

namespace {

// Counts stops in its owner's counter through a reference, so the FakeDevices that made a stream
// must outlive it.
class FakeStream final : public calls::LocalMediaStream {
public:
    explicit FakeStream(int& stops) : stops_(stops) {}
    void stop() override { ++stops_; }

private:
    int& stops_;
};

// Stands in for the device prompt: a request stays suspended at the gate until the test opens it,
// then fails with failWith if that is set or yields a stream.
class FakeDevices final : public calls::MediaDevices {
public:
    core::OneShot<> gate;
    std::exception_ptr failWith;
    int stops = 0;
    Json lastConstraints;

    QCoro::Task<std::shared_ptr<calls::LocalMediaStream>> getUserMedia(Json constraints) override {
        // Recorded before the suspension, so a test can read it while the request is still
        // pending.
        lastConstraints = constraints;
        co_await gate.settled();
        if (failWith) {
            std::rethrow_exception(failWith);
        }
        co_return std::make_shared<FakeStream>(stops);
    }
};

Json candidate(const char* text) {
    return Json{{"candidate", text}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}};
}

}  // namespace

// No network, camera or real time is involved. The peer fake logs its operations in ops, the
// device fake answers when its gate is opened, and the virtual clock moves when a test advances
// it.
class TestCallLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void candidatesBeforeTheRemoteDescriptionWait() {
        FakePeerLink link(false);
        await(link.createPeer({}));
        await(link.addRemoteCandidate(candidate("c1")));
        await(link.addRemoteCandidate(candidate("c2")));
        QCOMPARE(link.queuedCandidateCount(), 2);
        const Json answer = await(link.acceptOffer(Json{{"type", "offer"}, {"sdp", "o"}}));
        QCOMPARE(answer["type"], "answer");
        await(link.addRemoteCandidate(candidate("c3")));
        // The log pins the order: held candidates go in after the remote description, oldest
        // first, and before the answer is made. c3 comes later and is applied without waiting.
        QCOMPARE(link.ops,
                 (QStringList{QStringLiteral("createPeer relay"), QStringLiteral("remote offer o"),
                              QStringLiteral("candidate c1"), QStringLiteral("candidate c2"),
                              QStringLiteral("answer"), QStringLiteral("candidate c3")}));
    }

    void earlyCandidateQueueIsCapped() {
        FakePeerLink link(false);
        await(link.createPeer({}));
        // Goes 50 past the cap, so the queue must stay at the cap and the drop counter must read
        // 50.
        for (int i = 0; i < calls::CallPeerLink::kMaxQueuedCandidates + 50; ++i) {
            await(link.addRemoteCandidate(candidate("c")));
        }
        QCOMPARE(link.queuedCandidateCount(), calls::CallPeerLink::kMaxQueuedCandidates);
        QCOMPARE(link.droppedCandidateCount(), 50);
        // A remote answer releases the queue just as a remote offer does, and dropped candidates
        // do not come back.
        await(link.acceptAnswer(Json{{"type", "answer"}, {"sdp", "a"}}));
        QCOMPARE(link.ops.count(QStringLiteral("candidate c")),
                 calls::CallPeerLink::kMaxQueuedCandidates);
    }

    void stepsWithoutAConnectionAndClosingTwice() {
        FakePeerLink link(true);
        // Before createPeer there is no connection to make an offer on, and that is reported as a
        // StateError.
        QVERIFY_THROWS_EXCEPTION(core::StateError, await(link.createOffer(false)));
        await(link.createPeer({}));
        int states = 0;
        QObject::connect(&link, &calls::CallPeerLink::linkState, [&] { ++states; });
        link.fireState(calls::CallLink::connected);
        await(link.close());
        await(link.close());
        // The second close finishes without error and does not reach the connection again.
        QCOMPARE(link.ops.count(QStringLiteral("close")), 1);
        link.fireState(calls::CallLink::failed);  // nothing after close
        // The one counted state is the connected from before the close.
        QCOMPARE(states, 1);
    }

    void constraints() {
        const Json voice = calls::callMediaConstraints(false);
        QCOMPARE(voice["video"], false);
        QCOMPARE(voice["audio"]["echoCancellation"], true);
        const Json video = calls::callMediaConstraints(true);
        // Sizes and rates are given as "ideal", which a camera may miss; an exact value would make
        // the request fail on one that cannot meet it.
        QCOMPARE(video["video"]["width"]["ideal"], 1280);
        QCOMPARE(video["video"]["frameRate"]["ideal"], 24);
        QCOMPARE(video["video"]["facingMode"], "user");
    }

    void captureLimitAndLateStream() {
        core::VirtualClock clock;
        FakeDevices devices;
        calls::MediaCapture capture(devices, clock);
        // Started and not awaited: the test itself has to move the clock while the request is
        // pending.
        const auto opening = startTask(capture.open(calls::callMediaConstraints(true)));
        clock.advance(std::chrono::seconds(29));
        QVERIFY(!opening->done);
        // 29 s plus 1 s reaches the limit of 30 s exactly, and the request ends at that moment,
        // not after it.
        clock.advance(std::chrono::seconds(1));
        QVERIFY(opening->done);
        QVERIFY_THROWS_EXCEPTION(calls::MediaCaptureTimeout,
                                 std::rethrow_exception(opening->error));
        clock.advance(std::chrono::seconds(5));
        devices.gate.setValue();  // answers after 35 s: stopped at once
        // The request has already failed with the timeout, so no caller is left to take the
        // stream. Capture has to stop it itself, or the device would stay in use.
        QCOMPARE(devices.stops, 1);
        QCOMPARE(capture.lateStreamsStopped(), 1);
    }

    void captureInTimeAndPermission() {
        core::VirtualClock clock;
        FakeDevices devices;
        calls::MediaCapture capture(devices, clock);
        const auto opening = startTask(capture.open(calls::callMediaConstraints(false)));
        devices.gate.setValue();
        QVERIFY(opening->done && !opening->error && *opening->value);
        QCOMPARE(clock.activeTimerCount(), 0);  // the limit is let go

        // The error's text decides the mapping. The second row shows that letter case is ignored
        // and that no message after the name is needed; the third keeps its own error.
        const std::vector<std::pair<const char*, bool>> errors = {
            {"NotAllowedError: Permission denied", true},
            {"nOtAlLoWeDeRrOr", true},
            {"NotFoundError: no camera", false},
        };
        for (const auto& [text, denied] : errors) {
            // A new fake for each row, because its gate settles once.
            FakeDevices failing;
            failing.failWith = std::make_exception_ptr(std::runtime_error(text));
            calls::MediaCapture c(failing, clock);
            const auto run = startTask(c.open(Json::object()));
            failing.gate.setValue();
            QVERIFY(run->done);
            bool gotDenied = false;
            try {
                // A denial is caught by its own type first. A plain runtime_error leaves the flag
                // false, and any other type escapes and fails the test.
                std::rethrow_exception(run->error);
            } catch (const calls::MediaPermissionDenied&) {
                gotDenied = true;
            } catch (const std::runtime_error&) {
            }
            QCOMPARE(gotDenied, denied);
        }
    }

    void onlineChanges() {
        FakeTransport transport;
        const calls::CallSignalLink link(transport);
        const auto changes = link.onlineChanges();
        std::vector<bool> seen;
        QObject::connect(changes.get(), &calls::OnlineChanges::changed,
                         [&](bool online) { seen.push_back(online); });
        QVERIFY(seen.empty());  // nothing for the current state
        transport.setOnline(true);
        transport.setOnline(false);
        transport.setOnline(false);  // connecting, then offline: still false
        transport.setOnline(true);
        // Four calls give two signals. The first true matches the starting state and the second
        // false repeats the one before, so neither is reported.
        QCOMPARE(seen, (std::vector<bool>{false, true}));
        QVERIFY(link.send(Json{{"type", "call.signal"}}));
        transport.online = false;
        QVERIFY(!link.send(Json{{"type", "call.signal"}}));
        // The refused message was not handed to the transport, so the count stays at the one sent
        // while online.
        QCOMPARE(transport.sent.size(), 1u);
    }
};

QTEST_GUILESS_MAIN(TestCallLink)
#include "tst_call_link.moc"
