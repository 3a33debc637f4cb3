// The computer's link controller on virtual time against the dev server.
#include "auth_link/link_harness.h"
#include "features/auth/link/link_sign_in_controller.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using namespace std::chrono_literals;
using auth::LinkSignInController;

namespace {

// Runs a LinkSignInController on a VirtualClock while its requests go to the dev server. Virtual
// time moves only through step(), so the delays under test are exact, and settle() waits in real
// time for the answers. Sessions handed over by the controller are collected in approved.
struct ControllerRig {
    explicit ControllerRig(double r = 0.0,
                           std::function<void(core::HttpClientOptions&)> adjust = {})
        : h(std::move(adjust)), random(r) {
        controller = std::make_unique<LinkSignInController>(
            *h.link, []() -> QCoro::Task<core::DeviceDescriptor> { co_return testDevice(); },
            [this](const core::Session& session) { approved.push_back(session); }, clock,
            [this] { return random; });
    }

    // Every answer the server owes has come back to the client.
    bool answersIn() {
        // Both ends are needed: the server may hold back an answer, and one already sent may not
        // have reached the client.
        return h.server().requests().waitingCount() == 0 && h.api->inFlightCount() == 0;
    }

    // Lets requests in flight finish before virtual time moves on.
    void settle() {
        if (controller->isDisposed()) {
            // Nothing it starts any more; let answers in flight arrive.
            QVERIFY(pumpUntil([this] { return answersIn(); }));
            // Runs work that the last answer posted to the event loop, so a late callback into the
            // disposed controller would show up in the test.
            QCoreApplication::processEvents();
            return;
        }
        // Real time passes here while virtual time stands still. A failed QVERIFY in a helper
        // returns from the helper alone, so after a timeout the calling test goes on with its own
        // checks.
        QVERIFY(pumpUntil([this] {
            const auto* current = controller->currentCode();
            const auto* previous = controller->previousCode();
            return !controller->isStarting() && !(current && current->polling) &&
                   !(previous && previous->polling);
        }));
    }

    // Moves virtual time in small steps, settling after each.
    void step(std::chrono::milliseconds total, std::chrono::milliseconds by = 100ms) {
        // The slice length must be above zero or total never shrinks. The last slice is cut to
        // fit: 250 ms by 100 ms advances 100, 100 and 50. Where repeated polls are counted, slices
        // stay at or below the 2 s poll interval, so each poll is answered before the next is due.
        while (total > 0ms) {
            const auto d = std::min(total, by);
            clock.advance(d);
            total -= d;
            settle();
        }
    }

    QString shownCode() const {
        const auto* shown = std::get_if<auth::LinkCodeShown>(&controller->panelState());
        return shown ? shown->code : QString();
    }

    // Declared before controller, which is therefore destroyed first, while the link API, clock
    // and list it uses still exist.
    LinkHarness h;
    core::VirtualClock clock;
    // Read afresh at each call, so a test can change it between two checks. At 0.5 the jitter is
    // neutral, at 0.0 it is shortest.
    double random;
    std::vector<core::Session> approved;
    std::unique_ptr<LinkSignInController> controller;
};

}  // namespace

class TestLinkSignInController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The jitter values fit 0.8 + 0.4 * random: 2 s gives 1.6 s at 0.0 and 2 s at 0.5. A retry
    // time from the server is only stretched, by 1 + 0.2 * random: 10 s gives 10 s and 11 s, so
    // the retry doesn't come before the server allows it. Without a server time the 30 s fallback
    // is returned.
    void jitterAndRetryDelay() {
        ControllerRig rig(0.5);
        QCOMPARE(rig.controller->jitter(2s), std::chrono::microseconds(2s));
        rig.random = 0.0;
        QCOMPARE(rig.controller->jitter(2s), std::chrono::microseconds(1600ms));
        QCOMPARE(rig.controller->retryDelay(10s, 30s), std::chrono::microseconds(10s));
        rig.random = 0.5;
        QCOMPARE(rig.controller->retryDelay(10s, 30s), std::chrono::microseconds(11s));
        QCOMPARE(rig.controller->retryDelay(std::nullopt, 30s), std::chrono::microseconds(30s));
    }

    void oneStartThenPollsEveryTwoSeconds_data() {
        QTest::addColumn<double>("r");
        QTest::addColumn<int>("firstPollMs");
        // 2 s at factor 0.8, then at 0.8 + 0.4 * 0.999, which is 2399.2 ms and so due by 2400 but
        // not yet at 2399.
        QTest::newRow("earliest") << 0.0 << 1600;
        QTest::newRow("latest") << 0.999 << 2400;
    }
    void oneStartThenPollsEveryTwoSeconds() {
        QFETCH(double, r);
        QFETCH(int, firstPollMs);
        ControllerRig rig(r);
        rig.controller->restart();
        QVERIFY(std::holds_alternative<auth::LinkPanelWaiting>(rig.controller->panelState()));
        rig.settle();
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 1);
        const QString code = rig.shownCode();
        QCOMPARE(code, rig.h.server().links().codes().first());

        // One jump to the last millisecond before the poll is due; the next step of 1 ms must
        // bring it.
        rig.step(std::chrono::milliseconds(firstPollMs - 1), 1ms * (firstPollMs - 1));
        QCOMPARE(rig.h.pollsOf(code), 0);
        rig.step(1ms);
        QCOMPARE(rig.h.pollsOf(code), 1);
        // Only the first wait is jittered; from then on the gap is 2 s for either random value.
        rig.step(1999ms, 1999ms);
        QCOMPARE(rig.h.pollsOf(code), 1);
        rig.step(1ms);
        QCOMPARE(rig.h.pollsOf(code), 2);
        rig.step(10s, 2s);
        QCOMPARE(rig.h.pollsOf(code), 7);
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 1);
    }

    void rotatesAt105SecondsAndPollsBothCodes() {
        ControllerRig rig;
        rig.controller->restart();
        rig.settle();
        const QString first = rig.shownCode();
        rig.step(104'900ms, 500ms);
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 1);
        rig.step(100ms);
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 2);
        const QString second = rig.shownCode();
        QVERIFY(second != first);
        QCOMPARE(rig.controller->previousCode()->code, first);

        const int firstPolls = rig.h.pollsOf(first);
        // With random at 0.0 the first code is polled at 1.6 s and every 2 s after, so this
        // stretch from 105 s to 107 s holds one tick, at 105.6 s.
        rig.step(2s, 2s);
        QCOMPARE(rig.h.pollsOf(first), firstPolls + 1);
        QCOMPARE(rig.h.pollsOf(second), 1);

        // The old code lives until 120 s after it arrived, then only the new one is polled.
        rig.step(15s, 500ms);
        QVERIFY(!rig.controller->previousCode());
        const int finalFirst = rig.h.pollsOf(first);
        rig.step(4s, 2s);
        QCOMPARE(rig.h.pollsOf(first), finalFirst);
        QVERIFY(rig.h.pollsOf(second) > 5);
        QCOMPARE(rig.shownCode(), second);
    }

    void approvingThePreviousCodeSignsIn() {
        ControllerRig rig;
        const qint64 user = rig.h.signInPhone();
        rig.controller->restart();
        rig.settle();
        const QString first = rig.shownCode();
        // 106 s is past the rotation but within the first code's 120 s, so it is now the previous
        // code and still polled.
        rig.step(106s, 500ms);
        QVERIFY(rig.shownCode() != first);
        rig.h.server().links().approve(first, user);
        rig.step(2s, 500ms);
        QCOMPARE(rig.approved.size(), std::size_t(1));
        QCOMPARE(rig.approved.front().userId, user);
        QVERIFY(std::holds_alternative<auth::LinkApprovedState>(rig.controller->panelState()));
        QVERIFY(rig.controller->isFinished());
        QVERIFY(!rig.controller->currentCode() && !rig.controller->previousCode());

        const int requests = rig.h.server().requests().all().size();
        rig.step(60s, 2s);
        QCOMPARE(rig.h.server().requests().all().size(), requests);
    }

    void tryAgainDropsTheLateAnswer() {
        ControllerRig rig;
        devserver::Fault slow;
        slow.method = QStringLiteral("POST");
        slow.path = QStringLiteral("/v1/auth/link/start");
        slow.delayMs = 400;
        rig.h.server().faults().add(slow);
        rig.controller->restart();
        // The first request must have reached the server before the second restart, so that it is
        // the one to take the slow fault.
        QVERIFY(pumpUntil([&] { return rig.h.count("/v1/auth/link/start") == 1; }));
        rig.controller->restart();
        rig.settle();
        // Both answers are in once the slow one has been issued too.
        QVERIFY(pumpUntil([&] { return rig.h.server().links().codes().size() == 2; }));
        QVERIFY(pumpUntil([&] { return rig.answersIn(); }));
        QCoreApplication::processEvents();
        const QStringList codes = rig.h.server().links().codes();
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 2);
        // The slow (first) request was answered last; its code never shows.
        const QString shown = rig.shownCode();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(rig.controller->currentCode()->code, shown);
        QVERIFY(!rig.controller->previousCode());
        rig.step(2s, 2s);
        // Counting avoids relying on the order in which the two codes were issued: exactly one of
        // them was polled, and the next check shows it is the displayed one.
        int polled = 0;
        for (const QString& code : codes) {
            polled += rig.h.pollsOf(code) > 0 ? 1 : 0;
        }
        QCOMPARE(polled, 1);
        QCOMPARE(rig.h.pollsOf(shown), 1);
    }

    void unsupportedBackendStopsForGood_data() {
        QTest::addColumn<int>("status");
        // These statuses are taken to mean that the server has no device link, so the panel gives
        // up instead of offering another try.
        QTest::newRow("404") << 404;
        QTest::newRow("405") << 405;
        QTest::newRow("501") << 501;
    }
    void unsupportedBackendStopsForGood() {
        QFETCH(int, status);
        ControllerRig rig;
        devserver::Fault fault = answerFault("POST", "/v1/auth/link/start", status, "{}");
        fault.times = -1;
        rig.h.server().faults().add(fault);
        rig.controller->restart();
        rig.settle();
        QVERIFY(std::holds_alternative<auth::LinkUnsupported>(rig.controller->panelState()));
        // Long enough to pass both the 20 s throttle and the 105 s rotation; no timer may be left
        // to start either.
        rig.step(200s, 5s);
        QCOMPARE(rig.h.server().requests().all().size(), 1);
        QCOMPARE(rig.clock.activeTimerCount(), 0);
    }

    void rateLimitedStartRetriesAfterRetryAfter_data() {
        QTest::addColumn<double>("r");
        QTest::addColumn<int>("retryMs");
        QTest::newRow("x1.0") << 0.0 << 10000;
        QTest::newRow("x1.1") << 0.5 << 11000;
    }
    void rateLimitedStartRetriesAfterRetryAfter() {
        QFETCH(double, r);
        QFETCH(int, retryMs);
        ControllerRig rig(r);
        rig.h.server().faults().add(limitFault("/v1/auth/link/start", "10"));
        rig.controller->restart();
        rig.settle();
        QVERIFY(std::holds_alternative<auth::LinkPanelWaiting>(rig.controller->panelState()));
        rig.step(std::chrono::milliseconds(retryMs - 1), 500ms);
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 1);
        // Forced: well inside the 20 s throttle.
        rig.step(1ms);
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 2);
        QVERIFY(!rig.shownCode().isEmpty());
    }

    void rateLimitedPollPausesThatCode() {
        ControllerRig rig;
        rig.controller->restart();
        rig.settle();
        const QString code = rig.shownCode();
        rig.h.server().faults().add(limitFault("/v1/auth/link/poll", "10"));
        rig.step(1600ms, 1600ms);
        QCOMPARE(rig.h.pollsOf(code), 1);  // answered 429
        // The ticks at 3.6, 5.6, 7.6 and 9.6 s fall in the pause and send nothing.
        rig.step(9900ms, 100ms);           // 11.5 s: still backing off
        QCOMPARE(rig.h.pollsOf(code), 1);
        rig.step(100ms);  // 11.6 s: the tick after the pause
        QCOMPARE(rig.h.pollsOf(code), 2);
        QCOMPARE(rig.shownCode(), code);
    }

    void expiredCodeWaitsForTheThrottle() {
        ControllerRig rig;
        rig.controller->restart();
        rig.settle();
        const QString code = rig.shownCode();
        rig.h.server().links().expire(code);
        rig.step(1600ms, 1600ms);
        QVERIFY(std::holds_alternative<auth::LinkPanelWaiting>(rig.controller->panelState()));
        // 1.6 s + 18.399 s = 19.999 s after the first start; the throttle allows a new one at 20
        // s.
        rig.step(18'399ms, 500ms);
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 1);
        rig.step(1ms);
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 2);
        QVERIFY(!rig.shownCode().isEmpty());
        QVERIFY(rig.shownCode() != code);
    }

    void failedStartShowsTryAgain_data() {
        QTest::addColumn<bool>("network");
        QTest::newRow("server error") << false;
        QTest::newRow("unreachable") << true;
    }
    void failedStartShowsTryAgain() {
        QFETCH(bool, network);
        // The empty std::function is spelled out because both arms of ?: need a common type. A
        // port nobody listens on gives a connection failure rather than an HTTP status.
        ControllerRig rig(
            0.0, network ? atPort(unusedPort()) : std::function<void(core::HttpClientOptions&)>());
        if (!network) {
            rig.h.server().faults().add(answerFault("POST", "/v1/auth/link/start", 500, "{}"));
        }
        rig.controller->restart();
        rig.settle();
        const auto* failed = std::get_if<auth::LinkFailed>(&rig.controller->panelState());
        QVERIFY(failed);
        QCOMPARE(failed->network, network);
        QCOMPARE(rig.clock.activeTimerCount(), 0);
        if (!network) {
            rig.controller->restart();
            rig.settle();
            QVERIFY(!rig.shownCode().isEmpty());
        }
    }

    void failedRotationKeepsTheShownCode() {
        ControllerRig rig;
        rig.controller->restart();
        rig.settle();
        const QString code = rig.shownCode();
        rig.h.server().faults().add(answerFault("POST", "/v1/auth/link/start", 500, "{}"));
        // At 105 s the rotation's start gets the 500; the old code stays up and the next start
        // comes within 20 s more.
        rig.step(105s, 500ms);
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 2);
        QCOMPARE(rig.shownCode(), code);
        rig.step(20s, 500ms);
        QCOMPARE(rig.h.count("/v1/auth/link/start"), 3);
        QVERIFY(rig.shownCode() != code);
    }

    void disposeDropsEverything() {
        ControllerRig rig;
        int changes = 0;
        connect(rig.controller.get(), &LinkSignInController::changed, this, [&] { ++changes; });
        rig.controller->restart();
        rig.controller->dispose();
        // Takes the disposed branch: the request already sent is answered, and its code must
        // change nothing.
        rig.settle();
        QCOMPARE(changes, 1);  // only the restart's Waiting
        QVERIFY(std::holds_alternative<auth::LinkPanelWaiting>(rig.controller->panelState()));
        rig.step(30s, 2s);
        QCOMPARE(rig.h.server().requests().all().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLinkSignInController)
#include "tst_link_sign_in_controller.moc"
