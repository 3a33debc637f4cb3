/*
 * Checks that a worker thread runs its jobs by priority, that Linux schedules it behind its
 * poster, and that results come back through a ReplyPort to the thread that asked. Semaphores fix
 * how the test thread and the worker interleave, so no test relies on sleeping. Replies arrive as
 * events of the context's thread, so a test has to pump the event loop before it looks at a
 * result.
 */
#include "core/runtime/async/worker_thread.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#endif

using namespace orbelin::core;

namespace {

#ifdef __linux__
// The calling thread's slice as the scheduler's debug view shows it, in ns.
std::optional<long long> ownSliceNs() {
    // This path resolves to the thread that opens it, so the function has to run inside a job to
    // read the worker's slice.
    std::ifstream sched("/proc/thread-self/sched");
    std::string line;
    while (std::getline(sched, line)) {
        // A search limited to position 0 is a prefix test. A line such as "se.slice : 3000000"
        // gives 3000000, as stoll skips the blanks after the colon.
        if (line.rfind("se.slice", 0) == 0) {
            return std::stoll(line.substr(line.find(':') + 1));
        }
    }
    // Also reached when the file can't be opened, since getline then fails at once; the caller
    // leaves out its slice check.
    return std::nullopt;
}

// Threads ask for their own slice from Linux 6.12 on.
bool kernelTakesSliceRequests() {
    utsname name{};
    int major = 0;
    int minor = 0;
    // A release such as "6.12.3-generic" gives 6 and 12, the rest being ignored. 6.9 is refused
    // because the parts are compared as numbers, and a release that doesn't parse counts as too
    // old.
    return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 12));
}
#endif

}  // namespace

class TstWorkerThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Queries overtake writes still waiting, never one that runs; stop() runs everything
    // posted before it.
    void highPriorityJobsGoFirstAndStopRunsTheRest() {
        std::mutex mutex;
        QStringList log;
        const auto note = [&](const char* what) {
            const std::lock_guard lock(mutex);
            log << QString::fromLatin1(what);
        };
        std::binary_semaphore started(0);
        std::binary_semaphore go(0);
        WorkerThread worker(QStringLiteral("test worker"));
        // Holds the worker inside a running job while the queue behind it is filled.
        worker.post([&] {
            started.release();
            go.acquire();
            note("running");
        });
        // Without this wait the query could be queued before the first job had begun, and would
        // overtake that one too.
        started.acquire();
        worker.post([&] { note("write 1"); });
        worker.post([&] { note("write 2"); });
        worker.post([&] { note("query"); }, WorkerThread::Priority::high);
        go.release();
        // The log is read below without the mutex, which is sound because stop() returns after the
        // last job has ended.
        worker.stop();
        QCOMPARE(log, (QStringList{QStringLiteral("running"), QStringLiteral("query"),
                                   QStringLiteral("write 1"), QStringLiteral("write 2")}));
        QVERIFY(worker.isStopped());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, worker.post([] {}));
    }

    // The worker gives way to the thread that posts to it: a batch thread at nice 10 that
    // asks for a longer slice than a normal thread's, so a waking poster preempts it.
    void runsInTheBackgroundOfItsPoster() {
#ifndef __linux__
        QSKIP("scheduling classes of Linux");
#else
        const int posterNice = getpriority(PRIO_PROCESS, 0);
        int policy = -1;
        int nice = 0;
        std::optional<long long> slice;
        WorkerThread worker(QStringLiteral("test worker"));
        std::binary_semaphore ran(0);
        // The calls with id 0 describe the thread that makes them, so they must be made in the
        // job. The semaphore then makes the written values visible to the test thread.
        worker.post([&] {
            policy = sched_getscheduler(0);
            nice = getpriority(PRIO_PROCESS, 0);
            slice = ownSliceNs();
            ran.release();
        });
        ran.acquire();
        QCOMPARE(policy, SCHED_BATCH);
        // A poster at nice 0 gets a worker at 10, while one already at 15 gets 15: the worker is
        // never favoured over its poster.
        QCOMPARE(nice, std::max(10, posterNice));
        const std::optional<long long> posterSlice = ownSliceNs();
        if (kernelTakesSliceRequests() && slice && posterSlice) {
            QVERIFY2(
                *slice > *posterSlice,
                qPrintable(
                    QStringLiteral("worker %1 ns, poster %2 ns").arg(*slice).arg(*posterSlice)));
        }
#endif
    }

    void resultsComeBackOnTheAskingThread() {
        WorkerThread worker(QStringLiteral("test worker"));
        QObject context;
        ReplyPort port(&context);
        QThread* ranOn = nullptr;
        QThread* deliveredOn = nullptr;
        std::optional<int> value;
        runOnWorker<int>(
            worker, port,
            [&] {
                ranOn = QThread::currentThread();
                return 42;
            },
            [&](detail::ThreadOutcome<int>& outcome) {
                deliveredOn = QThread::currentThread();
                value = *outcome.value;
            },
            WorkerThread::Priority::normal);
        // The reply sets value last, so both thread pointers are filled in once this wait ends.
        QVERIFY(orbelin::test::pumpUntil([&] { return value.has_value(); }));
        QCOMPARE(*value, 42);
        QCOMPARE(deliveredOn, QThread::currentThread());
        QVERIFY(ranOn != nullptr && ranOn != QThread::currentThread());

        // An exception thrown by a job must not end the worker; it reaches the reply as the
        // outcome's error.
        bool failed = false;
        runOnWorker<void>(
            worker, port, [] { throw std::runtime_error("job failed"); },
            [&](detail::ThreadOutcome<void>& outcome) { failed = outcome.error != nullptr; },
            WorkerThread::Priority::normal);
        QVERIFY(orbelin::test::pumpUntil([&] { return failed; }));
    }

    // A result for a context that is gone is dropped, whether it was posted before or
    // after the context went.
    void nothingReachesAGoneContext() {
        WorkerThread worker(QStringLiteral("test worker"));
        auto context = std::make_unique<QObject>();
        ReplyPort port(context.get());
        int delivered = 0;
        std::binary_semaphore posted(0);
        port.post([&] { ++delivered; });  // waits in the event queue
        runOnWorker<void>(
            worker, port, [&] { posted.release(); }, [&](auto&) { ++delivered; },
            WorkerThread::Priority::normal);
        // The job releases this before its own reply is posted, so it shows only that the job ran;
        // stop() covers the rest.
        posted.acquire();
        worker.stop();  // the second delivery is posted by now
        // The loop hasn't run since the first post, so both deliveries are still pending when the
        // context goes.
        context.reset();
        QVERIFY(!port.isOpen());
        port.post([&] { ++delivered; });
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);

        // Here the context stays alive, so the drop can only come from close().
        QObject other;
        ReplyPort closed(&other);
        closed.close();
        closed.post([&] { ++delivered; });
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }
};

QTEST_GUILESS_MAIN(TstWorkerThread)
#include "tst_worker_thread.moc"
