/*
 * Runs SerialQueue on a virtual clock and reads the order of its jobs from a shared string log.
 * Work enters through run(), through post(), or through adopt() for a task that has already begun.
 * A job that sleeps stays suspended until a test calls advance(), so each test can inspect the
 * queue between steps. Results and errors of run() are collected from the task it returned, after
 * the clock has moved. Several tests dispose or destroy the queue while a job is suspended, to fix
 * which jobs still finish.
 */
#include "core/base/clock.h"
#include "core/runtime/async/serial_queue.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

#include <stdexcept>

using namespace orbelin::core;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

class TstSerialQueue : public QObject {
    Q_OBJECT

private:
    // One test object serves the whole run and the clock is not reset between tests, so tests rely
    // on relative delays, not on absolute times.
    VirtualClock clock_;
    QStringList log_;

    // A job that logs its start, waits `delay` on the virtual clock, logs its end.
    auto job(int id, std::chrono::milliseconds delay) {
        // Hands over a callable rather than a started task, so the queue chooses when the body
        // begins. The captures live in the closure and not in the coroutine frame: `id` can be
        // read after the sleep only while the queue still holds the callable.
        return [this, id, delay]() -> QCoro::Task<int> {
            log_ << u"start %1"_s.arg(id);
            co_await sleepFor(clock_, delay);
            log_ << u"end %1"_s.arg(id);
            co_return id;
        };
    }

private Q_SLOTS:
    void init() { log_.clear(); }

    void runsOneAtATimeInOrder() {
        SerialQueue queue;
        auto first = queue.run(job(1, 30ms));
        {
            auto dropped = queue.run(job(2, 10ms));  // nobody awaits it: it still runs in turn
        }
        auto third = queue.run([this, &queue]() -> QCoro::Task<int> {
            log_ << u"start 3"_s;
            // Work queued from inside a job runs after it (and is not awaited here).
            queue.run([this]() -> QCoro::Task<void> {
                log_ << u"start 4"_s;
                co_return;
            });
            co_return 3;
        });
        QCOMPARE(log_,
                 QStringList{u"start 1"_s});  // the others wait; their jobs are not called yet
        // Job 2 and the third job wait; the running job is not counted, and job 4 is not queued
        // until the third body runs.
        QCOMPARE(queue.waitingCount(), 2);

        // The sleeps add up to 40 ms, but job 2's begins only once job 1 has ended, so this one
        // advance must also fire a timer that did not exist when it started.
        clock_.advance(100ms);
        QCOMPARE(log_, (QStringList{u"start 1"_s, u"end 1"_s, u"start 2"_s, u"end 2"_s,
                                    u"start 3"_s, u"start 4"_s}));
        QCOMPARE(orbelin::test::await(std::move(first)), 1);
        QCOMPARE(orbelin::test::await(std::move(third)), 3);
        QVERIFY(!queue.isRunning());
    }

    void failureStaysWithItsJob() {
        SerialQueue queue;
        auto failsLater = queue.run([this]() -> QCoro::Task<int> {
            co_await sleepFor(clock_, 5ms);
            throw std::runtime_error("late");
        });
        // Without a co_ keyword this lambda is an ordinary function: the error leaves the call
        // itself, before there is a task. The queue still has to deliver it through the task run()
        // returned and go on to the next job.
        auto failsAtOnce = queue.run([]() -> QCoro::Task<int> { throw std::logic_error("early"); });
        auto succeeds = queue.run(job(3, 5ms));
        auto nothing = queue.run([this]() -> QCoro::Task<void> {
            log_ << u"void job"_s;
            co_return;
        });
        clock_.advance(20ms);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, orbelin::test::await(std::move(failsLater)));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, orbelin::test::await(std::move(failsAtOnce)));
        QCOMPARE(orbelin::test::await(std::move(succeeds)), 3);
        orbelin::test::await(std::move(nothing));
        QCOMPARE(log_.last(), u"void job"_s);
    }

    void disposeFailsWaitingJobs() {
        auto queue = std::make_unique<SerialQueue>();
        auto running = queue->run(job(1, 10ms));
        auto waiting = queue->run(job(2, 10ms));
        // At this point job 1 is suspended in its sleep and job 2 has not been called.
        queue->dispose();
        QVERIFY(queue->isDisposed());
        QVERIFY_THROWS_EXCEPTION(SerialQueueDisposed, orbelin::test::await(std::move(waiting)));
        QVERIFY_THROWS_EXCEPTION(SerialQueueDisposed,
                                 orbelin::test::await(queue->run(job(3, 0ms))));

        // The running job finishes and reports, even after the queue object is gone.
        queue.reset();
        clock_.advance(50ms);
        QCOMPARE(orbelin::test::await(std::move(running)), 1);
        QCOMPARE(log_, (QStringList{u"start 1"_s, u"end 1"_s}));
    }

    // An owner's dispose, already running, holds the jobs queued after it; its error ends
    // its turn all the same, and whenIdle() waits for everything queued before it.
    void adoptedTaskHoldsLaterJobs() {
        SerialQueue queue;
        QVERIFY(queue.isIdle());
        orbelin::test::await(queue.whenIdle());
        auto disposing = [this]() -> QCoro::Task<void> {
            log_ << u"dispose starts"_s;
            co_await sleepFor(clock_, 20ms);
            log_ << u"dispose ends"_s;
            throw std::runtime_error("close failed");
        };
        // The coroutine has already run up to its sleep when adopt() receives it. The lambda needs
        // its name: its capture must outlive the suspended body.
        queue.adopt(disposing());
        // Awaiting here would block before the clock can advance, so the wait is started on the
        // side and checked later.
        const auto idle = orbelin::test::startTask(queue.whenIdle());
        auto next = queue.run([this]() -> QCoro::Task<int> {
            log_ << u"next"_s;
            co_return 2;
        });
        QCOMPARE(log_, QStringList{u"dispose starts"_s});
        QVERIFY(!queue.isIdle());
        QVERIFY(!idle->done);

        clock_.advance(20ms);
        QCOMPARE(log_, (QStringList{u"dispose starts"_s, u"dispose ends"_s, u"next"_s}));
        QVERIFY(orbelin::test::pumpUntil([&] { return idle->done; }));
        QVERIFY(!idle->error);
        QCOMPARE(orbelin::test::await(std::move(next)), 2);
        QVERIFY(queue.isIdle());
    }

    // Posted jobs take their turn among awaited ones; one that lets an error out does not
    // stop the queue; after dispose the waiting ones are dropped unrun.
    void postedJobsShareTheOrder() {
        auto queue = std::make_unique<SerialQueue>();
        auto first = queue->run(job(1, 10ms));
        queue->post([this, held = u"held"_s]() -> QCoro::Task<void> {
            co_await sleepFor(clock_, 10ms);
            log_ << u"posted %1"_s.arg(held);  // the capture outlives the suspension
            throw std::runtime_error("escaped");
        });
        auto third = queue->run(job(3, 0ms));
        queue->post([this]() -> QCoro::Task<void> {
            log_ << u"posted last"_s;
            co_return;
        });
        QCOMPARE(queue->waitingCount(), 3);
        // Covers 10 ms for job 1 and 10 ms for the posted job, whose sleep starts only at its
        // turn.
        clock_.advance(30ms);
        QCOMPARE(log_, (QStringList{u"start 1"_s, u"end 1"_s, u"posted held"_s, u"start 3"_s,
                                    u"end 3"_s, u"posted last"_s}));
        QCOMPARE(orbelin::test::await(std::move(third)), 3);
        QCOMPARE(orbelin::test::await(std::move(first)), 1);
        QVERIFY(queue->isIdle());

        log_.clear();
        auto running = queue->run(job(4, 10ms));
        queue->post([this]() -> QCoro::Task<void> {
            log_ << u"never"_s;
            co_return;
        });
        queue->dispose();
        // After dispose, run() reports SerialQueueDisposed, while post() returns normally and its
        // job is dropped.
        queue->post([this]() -> QCoro::Task<void> {
            log_ << u"never either"_s;
            co_return;
        });
        clock_.advance(10ms);
        QCOMPARE(orbelin::test::await(std::move(running)), 4);
        QCOMPARE(log_, (QStringList{u"start 4"_s, u"end 4"_s}));
    }

    void destructorDisposes() {
        std::optional<QCoro::Task<int>> waiting;
        {
            SerialQueue queue;
            // This task object is destroyed at the end of the scope, yet its job still logs its
            // end below: dropping the task does not stop the coroutine.
            auto running = queue.run(job(1, 10ms));
            waiting.emplace(queue.run(job(2, 10ms)));
        }
        QVERIFY_THROWS_EXCEPTION(SerialQueueDisposed, orbelin::test::await(std::move(*waiting)));
        clock_.advance(10ms);
        QCOMPARE(log_, (QStringList{u"start 1"_s, u"end 1"_s}));
    }
};

QTEST_GUILESS_MAIN(TstSerialQueue)
#include "tst_serial_queue.moc"
