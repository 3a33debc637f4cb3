#include "core/runtime/async/worker_thread.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

#include <mutex>
#include <semaphore>

using namespace orbelin::core;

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
        worker.post([&] {
            started.release();
            go.acquire();
            note("running");
        });
        started.acquire();
        worker.post([&] { note("write 1"); });
        worker.post([&] { note("write 2"); });
        worker.post([&] { note("query"); }, WorkerThread::Priority::high);
        go.release();
        worker.stop();
        QCOMPARE(log, (QStringList{QStringLiteral("running"), QStringLiteral("query"),
                                   QStringLiteral("write 1"), QStringLiteral("write 2")}));
        QVERIFY(worker.isStopped());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, worker.post([] {}));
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
        QVERIFY(orbelin::test::pumpUntil([&] { return value.has_value(); }));
        QCOMPARE(*value, 42);
        QCOMPARE(deliveredOn, QThread::currentThread());
        QVERIFY(ranOn != nullptr && ranOn != QThread::currentThread());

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
        posted.acquire();
        worker.stop();  // the second delivery is posted by now
        context.reset();
        QVERIFY(!port.isOpen());
        port.post([&] { ++delivered; });
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);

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
