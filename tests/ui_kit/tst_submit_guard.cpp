/*
 * Tests the countdown that blocks a form after a rate limit and the guard that lets one
 * asynchronous submit run at a time. The task from submit yields true when the action succeeded
 * and false when it was refused or failed. A failure can leave a localized message, and a retry
 * delay in the error starts a cooldown that refuses further submits until it reaches zero. Two
 * kinds of time are in play: countdowns follow a VirtualClock that the tests advance by hand,
 * while QCoro::sleepFor waits in real time on the event loop.
 */
#include "core/api/api_error.h"
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "features/auth/model/auth_failure.h"
#include "support/async_test.h"
#include "ui/guard/cooldown_countdown.h"
#include "ui/guard/submit_guard.h"

#include <QtTest/QtTest>

#include <qcoro/qcorotimer.h>

using namespace orbelin;
using namespace orbelin::ui;
using namespace std::chrono_literals;

namespace {

// A screen state stand-in: counts rebuilds, holds the active language.
struct Screen {
    explicit Screen(core::VirtualClock& c) : clock(c) {}

    // Held by reference, so the clock must outlive the screen; the tests declare it first.
    core::VirtualClock& clock;
    int rebuilds = 0;
    // The guard asks for the texts through a callback, so a test can swap the language after the
    // guard exists. Both callbacks capture this, so a Screen must stay where it was built.
    std::shared_ptr<core::AppLocalizations> texts = std::make_shared<core::EnglishTexts>();
    std::unique_ptr<SubmitGuard> guard = std::make_unique<SubmitGuard>(
        clock, [this] { ++rebuilds; },
        [this]() -> const core::AppLocalizations& { return *texts; });
};

QCoro::Task<void> failWith(std::exception_ptr error) {
    // Suspending first makes the error arrive after submit has handed back its task, as with a
    // real request. The error is a by-value parameter, so the coroutine frame keeps it alive
    // across the sleep.
    co_await QCoro::sleepFor(1ms);
    std::rethrow_exception(error);
}

}  // namespace

class TstSubmitGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countdownRoundsUp_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<int>("seconds");
        QTest::newRow("0") << qint64(0) << 0;
        // The rows expect whole milliseconds first and then rounding up to seconds: 999 us counts
        // as 0 ms and gives 0, while 1500 ms gives 2.
        QTest::newRow("999 us is under 1 ms") << qint64(999) << 0;
        QTest::newRow("1 ms") << qint64(1000) << 1;
        QTest::newRow("1500 ms") << qint64(1'500'000) << 2;
        QTest::newRow("59.2 s") << qint64(59'200'000) << 60;
        QTest::newRow("negative") << qint64(-5'000'000) << 0;
    }
    void countdownRoundsUp() {
        QFETCH(qint64, micros);
        QFETCH(int, seconds);
        core::VirtualClock clock;
        CooldownCountdown countdown(clock);
        int notified = 0;
        connect(&countdown, &CooldownCountdown::changed, [&] { ++notified; });
        countdown.start(std::chrono::microseconds(micros));
        QCOMPARE(countdown.secondsLeft(), seconds);
        QCOMPARE(notified, 1);  // also for 0
        QCOMPARE(countdown.isRunning(), seconds > 0);
    }

    void countdownTicksOncePerSecond() {
        core::VirtualClock clock;
        CooldownCountdown countdown(clock);
        QList<int> seen;
        connect(&countdown, &CooldownCountdown::changed,
                [&] { seen.append(countdown.secondsLeft()); });
        countdown.start(3s);
        // One millisecond short of a second leaves the count at 3. The next millisecond brings 2,
        // and the 2 s jump must report both 1 and 0, not just the end value.
        clock.advance(999ms);
        QCOMPARE(seen, QList<int>({3}));
        clock.advance(1ms);
        clock.advance(2s);
        QCOMPARE(seen, QList<int>({3, 2, 1, 0}));
        QVERIFY(!countdown.isRunning());
        // The countdown has stopped at zero, so more time adds no notification.
        clock.advance(5s);
        QCOMPARE(seen.size(), 4);
        // A restart replaces the running countdown, shorter or longer.
        countdown.start(10s);
        clock.advance(2s);
        // Here 8 s of the first run remain. One second later the count must be 0; the old run
        // would still show 7.
        countdown.start(1s);
        clock.advance(1s);
        QCOMPARE(countdown.secondsLeft(), 0);
    }

    void successClearsBusy() {
        core::VirtualClock clock;
        Screen screen{clock};
        bool ran = false;
        auto task = screen.guard->submit([&]() -> QCoro::Task<void> {
            ran = true;
            co_await QCoro::sleepFor(1ms);
        });
        QVERIFY(screen.guard->busy());  // set before the first suspension
        QVERIFY(!screen.guard->canSubmit());
        QVERIFY(test::await(std::move(task)));
        QVERIFY(ran);
        QVERIFY(!screen.guard->busy());
        QVERIFY(!screen.guard->errorMessage());
    }

    void secondSubmitWhileBusyIsRefused() {
        core::VirtualClock clock;
        Screen screen{clock};
        int calls = 0;
        auto action = [&]() -> QCoro::Task<void> {
            ++calls;
            co_await QCoro::sleepFor(5ms);
        };
        // The action runs up to its 5 ms sleep before submit returns, so the guard is busy when
        // the second submit comes. That one yields false without calling the action, which leaves
        // calls at 1.
        auto first = screen.guard->submit(action);
        QVERIFY(!test::await(screen.guard->submit(action)));
        QVERIFY(test::await(std::move(first)));
        QCOMPARE(calls, 1);
    }

    void rateLimitStartsTheCooldown_data() {
        QTest::addColumn<bool>("auth");
        QTest::newRow("ApiError") << false;
        QTest::newRow("AuthFailure") << true;
    }
    void rateLimitStartsTheCooldown() {
        QFETCH(bool, auth);
        core::VirtualClock clock;
        Screen screen{clock};
        screen.texts = std::make_shared<core::MongolianTexts>();
        // Both error types carry a 3 s delay and must lead to the same cooldown; the row only
        // picks the type.
        const std::exception_ptr error =
            auth ? std::make_exception_ptr(
                       auth::AuthFailure(auth::AuthFailureCode::tooManyAttempts, 3s))
                 : std::make_exception_ptr(core::ApiError(
                       core::ApiErrorKind::http, 429, QStringLiteral("RATE_LIMITED"), {}, {}, 3s));
        // The lambda just returns the task of failWith and is no coroutine itself, so the running
        // task does not depend on the lambda's captures.
        QVERIFY(!test::await(screen.guard->submit([error] { return failWith(error); })));
        QVERIFY(!screen.guard->busy());
        QVERIFY(screen.guard->errorMessage().has_value());
        QCOMPARE(screen.guard->cooldown().secondsLeft(), 3);
        QCOMPARE(screen.guard->cooldownLabel(), QStringLiteral("3 секундын дараа оролдоно уу"));
        // The guard is no longer busy, so only the cooldown can refuse this submit.
        int calls = 0;
        QVERIFY(!test::await(screen.guard->submit([&]() -> QCoro::Task<void> {
            ++calls;
            co_return;
        })));
        QCOMPARE(calls, 0);
        const int before = screen.rebuilds;
        // The ticks to 2, 1 and 0 give three rebuilds, and the last one also removes the label and
        // allows submitting again.
        clock.advance(3s);
        QCOMPARE(screen.rebuilds, before + 3);  // each tick rebuilds the screen
        QVERIFY(screen.guard->canSubmit());
        QVERIFY(!screen.guard->cooldownLabel());
    }

    void failureWithoutRetryAfterLeavesTheGuardIdle() {
        core::VirtualClock clock;
        Screen screen{clock};
        QVERIFY(!test::await(screen.guard->submit(
            [] { return failWith(std::make_exception_ptr(core::ApiError::network())); })));
        // A network error brings a message but no delay, so the user may retry at once.
        QVERIFY(screen.guard->errorMessage().has_value());
        QVERIFY(screen.guard->canSubmit());
        QCOMPARE(screen.guard->cooldown().secondsLeft(), 0);
        // A cancelled request has no text: the earlier one goes.
        QVERIFY(!test::await(screen.guard->submit(
            [] { return failWith(std::make_exception_ptr(core::ApiError::cancelled())); })));
        QVERIFY(!screen.guard->errorMessage());
    }

    void nonExceptionValuesAreCaughtToo() {
        core::VirtualClock clock;
        Screen screen{clock};
        // An int does not derive from std::exception, so a handler for that type alone would miss
        // it.
        QVERIFY(!test::await(
            screen.guard->submit([] { return failWith(std::make_exception_ptr(42)); })));
        QVERIFY(!screen.guard->busy());
    }

    void closingTheScreenWhileRunningTouchesNothing() {
        core::VirtualClock clock;
        auto screen = std::make_unique<Screen>(clock);
        // A cooldown added by the screen belongs to the guard as well, so its timer must end with
        // the guard.
        screen->guard->addCooldown().start(60s);
        QCOMPARE(clock.activeTimerCount(), 1);
        auto task = screen->guard->submit([] {
            return failWith(std::make_exception_ptr(
                core::ApiError(core::ApiErrorKind::http, 429, {}, {}, {}, 5s)));
        });
        // The action is still in its 1 ms sleep, so the guard goes away under a running submit.
        // The error with its 5 s delay arrives only during the await below; the task must then
        // finish with false without using the destroyed guard.
        screen->guard.reset();  // the screen's dispose step
        QCOMPARE(clock.activeTimerCount(), 0);
        QVERIFY(!test::await(std::move(task)));
        QCOMPARE(clock.activeTimerCount(), 0);  // no cooldown started after closing
    }
};

// The sleeps need an event loop but no windows, so the application without a GUI is enough.
QTEST_GUILESS_MAIN(TstSubmitGuard)
#include "tst_submit_guard.moc"
