// The async toolkit: the one-shot result, the task scope and merged change notification.
#include "core/base/async/one_shot.h"
#include "core/base/clock.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/merged_notify.h"
#include "core/runtime/runtime_log.h"
#include "core/runtime/state_provider.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>

using namespace orbelin;
using namespace orbelin::core;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

class Refused : public std::runtime_error {
public:
    Refused() : std::runtime_error("refused: secret detail") {}
};

QCoro::Task<void> waitAndLog(OneShot<int> shot, QStringList& log, QString name) {
    const int value = co_await shot;
    log << u"%1 %2"_s.arg(name).arg(value);
}

// A bare coroutine whose frame the test destroys itself (a QCoro task frame that is
// suspended cannot be destroyed from outside).
struct Frame {
    struct promise_type {
        Frame get_return_object() {
            return Frame{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

Frame waitInFrame(OneShot<int> shot, QStringList& log, QString name) {
    const int value = co_await shot;
    log << u"%1 %2"_s.arg(name).arg(value);
}

// An owner as the app writes them: its scope last, a guard checked after each co_await.
class Owner {
public:
    explicit Owner(Clock& clock, int& touched) : clock_(clock), touched_(touched) {}

    void startWork() { tasks_.start(u"owner work"_s, work()); }
    TaskScope& tasks() { return tasks_; }

private:
    QCoro::Task<void> work() {
        const TaskScope::Guard alive = tasks_.guard();
        co_await sleepFor(clock_, 1s, tasks_.token());
        if (!alive) {
            co_return;
        }
        ++touched_;
    }

    Clock& clock_;
    int& touched_;
    TaskScope tasks_{u"owner"_s, lcRuntime};
};

}  // namespace

class TstAsyncToolkit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneShotResumesItsWaitersInOrderOnce() {
        OneShot<int> shot;
        QStringList log;
        auto a = waitAndLog(shot, log, u"a"_s);
        auto b = waitAndLog(shot, log, u"b"_s);
        QVERIFY(log.isEmpty());
        QVERIFY(shot.setValue(7));
        QVERIFY(!shot.setValue(8));
        QVERIFY(!shot.setError(std::make_exception_ptr(Refused())));
        QCOMPARE(log, (QStringList{u"a 7"_s, u"b 7"_s}));
        test::await(waitAndLog(shot, log, u"late"_s), 1000);
        QCOMPARE(log.last(), u"late 7"_s);
    }

    void oneShotErrorReachesEveryWaiter() {
        OneShot<int> shot;
        QStringList log;
        auto first = test::startTask(waitAndLog(shot, log, u"a"_s));
        auto second = test::startTask(waitAndLog(shot, log, u"b"_s));
        shot.setError(std::make_exception_ptr(Refused()));
        QVERIFY(first->done && second->done);
        QVERIFY_THROWS_EXCEPTION(Refused, std::rethrow_exception(first->error));
        QVERIFY_THROWS_EXCEPTION(Refused, std::rethrow_exception(second->error));
        QVERIFY(log.isEmpty());
    }

    // A waiter whose frame is destroyed while it waits is never resumed.
    void destroyedWaiterIsNotResumed() {
        OneShot<int> shot;
        QStringList log;
        Frame gone = waitInFrame(shot, log, u"gone"_s);
        Frame kept = waitInFrame(shot, log, u"kept"_s);
        gone.handle.destroy();
        shot.setValue(1);
        QCOMPARE(log, QStringList{u"kept 1"_s});
        QVERIFY(kept.handle.done());
        kept.handle.destroy();
    }

    void scopeLogsTheEscapedErrorByType() {
        TaskScope scope(u"test"_s, lcRuntime);
        // The test run turns debug lines off; this one is what the test reads.
        const_cast<QLoggingCategory&>(lcRuntime()).setEnabled(QtDebugMsg, true);
        QTest::ignoreMessage(QtDebugMsg, "cache write failed (Refused)");
        scope.start(u"cache write"_s, []() -> QCoro::Task<void> {
            throw Refused();
            co_return;
        });
        QCOMPARE(scope.runningCount(), 0);
        const_cast<QLoggingCategory&>(lcRuntime()).setEnabled(QtDebugMsg, false);
    }

    // A lambda coroutine's captures live as long as its task runs.
    void scopeKeepsTheCallableWhileItsTaskRuns() {
        VirtualClock clock;
        TaskScope scope(u"test"_s, lcRuntime);
        int result = 0;
        auto shared = std::make_shared<int>(41);
        scope.start(u"capture"_s, [&clock, &result, shared]() -> QCoro::Task<void> {
            co_await sleepFor(clock, 1s);
            result = *shared + 1;
        });
        std::weak_ptr<int> weak = shared;
        shared.reset();
        QCOMPARE(scope.runningCount(), 1);
        QVERIFY(!weak.expired());
        clock.advance(1s);
        QCOMPARE(result, 42);
        QCOMPARE(scope.runningCount(), 0);
        QVERIFY(weak.expired());
    }

    // The owner goes while its task sleeps: the token ends the sleep at once and the task
    // sees the dead guard instead of the freed owner.
    void ownerDestroyedMidAwait() {
        VirtualClock clock;
        int touched = 0;
        auto owner = std::make_unique<Owner>(clock, touched);
        const CancelTokenPtr token = owner->tasks().token();
        owner->startWork();
        QCOMPARE(owner->tasks().runningCount(), 1);
        owner.reset();
        QVERIFY(token->isCancelled());
        QCOMPARE(token->reason(), u"owner destroyed"_s);
        clock.advance(2s);
        QCOMPARE(touched, 0);
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void externalStopAfterTheScopeWent() {
        VirtualClock clock;
        auto stop = CancelToken::create();
        bool passed = true;
        {
            TaskScope scope(u"test"_s, lcRuntime);
            scope.start(u"limit"_s, [](Clock& c, CancelTokenPtr s, bool& out) -> QCoro::Task<void> {
                out = co_await sleepFor(c, 5s, s);
            }(clock, stop, passed));
        }
        stop->cancel(u"answered"_s);
        QVERIFY(!passed);
    }

    void tenSetsInOneTurnGiveOneChange() {
        StateHolder<int> holder(0);
        QStringList seen;
        connect(&holder, &Notifier::changed, this,
                [&] { seen << QString::number(holder.state()); });
        for (int i = 1; i <= 10; ++i) {
            holder.setState(i);
        }
        QVERIFY(seen.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(seen, QStringList{u"10"_s});
        holder.setState(10);  // equal: nothing
        holder.setState(11);
        QCoreApplication::processEvents();
        QCOMPARE(seen, (QStringList{u"10"_s, u"11"_s}));
    }

    // With a spacing, a change soon after an emission waits for the spacing to pass (here
    // an hour: it never does in the test, so only a flush emits it); a lone change is told on
    // the next turn.
    void spacedNotificationsWaitForTheSpacing() {
        QObject owner;
        int emitted = 0;
        MergedNotify notify(
            &owner, [&] { ++emitted; }, std::chrono::hours(1));
        notify.notifyLater();
        notify.notifyLater();
        QCoreApplication::processEvents();
        QCOMPARE(emitted, 1);
        notify.notifyLater();
        notify.notifyLater();
        QCoreApplication::processEvents();
        QCOMPARE(emitted, 1);
        QVERIFY(notify.isPending());
        notify.flush();
        QCOMPARE(emitted, 2);
        QVERIFY(!notify.isPending());
        QCoreApplication::processEvents();
        QCOMPARE(emitted, 2);  // the waiting emission was the flushed one
    }

    void noChangeAfterTheHolderIsGone() {
        int changes = 0;
        {
            StateHolder<int> holder(0);
            connect(&holder, &Notifier::changed, this, [&] { ++changes; });
            holder.setState(1);
        }
        QCoreApplication::processEvents();
        QCOMPARE(changes, 0);
    }
};

QTEST_GUILESS_MAIN(TstAsyncToolkit)
#include "tst_async_toolkit.moc"
