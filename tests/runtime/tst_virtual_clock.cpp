#include "core/base/clock.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

#include <chrono>
#include <memory>
#include <vector>

using namespace orbelin::core;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

class TstVirtualClock : public QObject {
    Q_OBJECT

private:
    QStringList fired_;

    std::unique_ptr<Timer> timer(VirtualClock& clock, const QString& name, bool singleShot) {
        auto made = clock.createTimer();
        made->setSingleShot(singleShot);
        connect(made.get(), &Timer::timeout, this, [this, name, &clock] {
            fired_ << u"%1@%2"_s.arg(name).arg(clock.monotonic().count());
        });
        return made;
    }

    // Runs the loop until a precise timer started now for `interval` has fired: by then the
    // loop has seen every precise timer that was due no later (each is a descriptor that
    // turns readable at its time).
    static bool passes(SystemClock& clock, std::chrono::microseconds interval) {
        auto reference = clock.createPreciseTimer();
        reference->setSingleShot(true);
        bool fired = false;
        connect(reference.get(), &Timer::timeout, [&fired] { fired = true; });
        reference->start(interval);
        return orbelin::test::pumpUntil([&fired] { return fired; });
    }

private Q_SLOTS:
    void init() { fired_.clear(); }

    void timersFireInTimeOrder() {
        VirtualClock clock;
        auto a = timer(clock, u"a"_s, true);
        auto b = timer(clock, u"b"_s, false);
        auto c = timer(clock, u"c"_s, true);
        auto tie = timer(clock, u"tie"_s, true);
        a->start(100ms);
        b->start(30ms);
        c->start(45ms);
        tie->start(30ms);  // same due time as b: start order decides
        // Started by a handler during advance(): fires in the same advance, at its own time.
        auto late = timer(clock, u"late"_s, true);
        connect(c.get(), &Timer::timeout, this, [&late] { late->start(10ms); });

        clock.advance(100ms);
        QCOMPARE(fired_, (QStringList{u"b@30"_s, u"tie@30"_s, u"c@45"_s, u"late@55"_s, u"b@60"_s,
                                      u"b@90"_s, u"a@100"_s}));
        QVERIFY(!a->isActive());
        QVERIFY(b->isActive());
        QCOMPARE(clock.activeTimerCount(), 1);
        QCOMPARE(clock.monotonic(), 100ms);

        clock.advance(19ms);
        QCOMPARE(fired_.size(), 7);
        clock.advance(1ms);
        QCOMPARE(fired_.last(), u"b@120"_s);
    }

    void stopRestartAndDestroy() {
        VirtualClock clock;
        auto a = timer(clock, u"a"_s, false);
        auto b = timer(clock, u"b"_s, true);
        auto c = timer(clock, u"c"_s, true);
        a->start(10ms);
        b->start(10ms);
        c->start(10ms);
        connect(a.get(), &Timer::timeout, this,
                [&a] { a->stop(); });  // a repeating timer stopped by its handler
        clock.advance(5ms);
        b->start(10ms);  // restarting moves the due time
        c.reset();       // a destroyed timer never fires
        clock.advance(50ms);
        QCOMPARE(fired_, (QStringList{u"a@10"_s, u"b@15"_s}));
        QVERIFY(!a->isActive());
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void timerOutlivingItsClock() {
        auto clock = std::make_unique<VirtualClock>();
        auto orphan = clock->createTimer();
        orphan->start(10ms);
        clock.reset();
        orphan->start(10ms);
        QVERIFY(!orphan->isActive());
        orphan->stop();
    }

    void partMillisecondsRoundUp() {
        VirtualClock clock;
        auto coarse = timer(clock, u"coarse"_s, true);
        auto precise = clock.createPreciseTimer();
        connect(precise.get(), &Timer::timeout, this,
                [this, &clock] { fired_ << u"precise@%1"_s.arg(clock.monotonic().count()); });
        coarse->start(1500us);
        precise->start(1001us);
        clock.advance(1ms);
        QVERIFY(fired_.isEmpty());
        clock.advance(1ms);
        QCOMPARE(fired_, (QStringList{u"coarse@2"_s, u"precise@2"_s}));
        QCOMPARE(clock.monotonicPrecise(), 2000us);
    }

    // The system's precise timer on real time: only lower bounds are checked (it must never
    // fire early); how late it may be under load is a benchmark's question.
    void systemPreciseTimerIsNeverEarly_data() {
        QTest::addColumn<int>("intervalUs");
        QTest::newRow("zero: the next pass of the loop") << 0;
        QTest::newRow("under a millisecond") << 300;
        QTest::newRow("part milliseconds") << 2'500;
        QTest::newRow("longer") << 12'345;
    }
    void systemPreciseTimerIsNeverEarly() {
        QFETCH(int, intervalUs);
        SystemClock clock;
        auto precise = clock.createPreciseTimer();
        precise->setSingleShot(true);
        int fired = 0;
        std::chrono::microseconds firedAt{0};
        connect(precise.get(), &Timer::timeout, this, [&] {
            ++fired;
            firedAt = clock.monotonicPrecise();
        });
        const std::chrono::microseconds interval(intervalUs);
        const std::chrono::microseconds started = clock.monotonicPrecise();
        precise->start(interval);
        QVERIFY(precise->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 30000);
        QVERIFY(firedAt - started >= interval);
        QVERIFY(!precise->isActive());
        QVERIFY(passes(clock, interval));  // a second interval is over
        QCOMPARE(fired, 1);                // single shot
    }

    void systemPreciseTimerStopRestartRepeat() {
        SystemClock clock;
        auto precise = clock.createPreciseTimer();
        std::vector<std::chrono::microseconds> firings;
        connect(precise.get(), &Timer::timeout, this,
                [&] { firings.push_back(clock.monotonicPrecise()); });
        // Stopped before the loop saw its expiry: it never fires.
        precise->start(0us);
        precise->stop();
        QVERIFY(passes(clock, 1ms));
        QVERIFY(firings.empty());
        // Restarted after it expired but before the loop ran: the new time counts.
        precise->start(0us);
        QTest::qSleep(2);
        const std::chrono::microseconds restarted = clock.monotonicPrecise();
        precise->start(30ms);
        QCoreApplication::processEvents();  // the old expiry, had it been kept, comes now
        QVERIFY(firings.empty());
        QTRY_COMPARE_WITH_TIMEOUT(firings.size(), size_t(1), 30000);
        QVERIFY(firings[0] - restarted >= 30ms);
        // Repeating: once every interval.
        precise->setSingleShot(false);
        firings.clear();
        const std::chrono::microseconds repeated = clock.monotonicPrecise();
        precise->start(3ms);
        QTRY_VERIFY_WITH_TIMEOUT(firings.size() >= 3, 30000);
        precise->stop();
        QVERIFY(firings[0] - repeated >= 3ms);
        QVERIFY(firings[2] - repeated >= 9ms);
    }

    void wallTime() {
        VirtualClock clock(Timestamp::fromMillis(1'000));
        clock.advance(250ms);
        QCOMPARE(clock.now().millis(), 1'250);
        clock.setNow(Timestamp::fromMillis(5'000));  // wall clock only
        QCOMPARE(clock.now().millis(), 5'000);
        QCOMPARE(clock.monotonic(), 250ms);
        clock.advance(1s);
        QCOMPARE(clock.now().millis(), 6'000);
    }

    void sleepFor_data() {
        QTest::addColumn<int>("cancelAtMs");  // -1: never; 0: before the sleep starts
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("endsAtMs");
        QTest::newRow("delay passes") << -1 << true << 1000;
        QTest::newRow("cancelled while waiting") << 400 << false << 400;
        QTest::newRow("cancelled before") << 0 << false << 0;
    }
    void sleepFor() {
        QFETCH(int, cancelAtMs);
        QFETCH(bool, expected);
        QFETCH(int, endsAtMs);
        VirtualClock clock;
        auto token = CancelToken::create();
        if (cancelAtMs == 0) {
            token->cancel(u"screen closed"_s);
        }
        bool done = false;
        bool result = false;
        auto sleeper = [&]() -> QCoro::Task<void> {
            result = co_await orbelin::core::sleepFor(clock, 1000ms, token);
            done = true;
        };
        auto task = sleeper();
        int at = 0;
        while (!done && at < 2000) {
            if (at == cancelAtMs) {
                token->cancel(u"screen closed"_s);
                break;
            }
            clock.advance(100ms);
            at += 100;
        }
        QVERIFY(done);
        QCOMPARE(at, endsAtMs);
        QCOMPARE(result, expected);
        QCOMPARE(clock.activeTimerCount(), 0);
        orbelin::test::await(std::move(task));
    }
};

QTEST_GUILESS_MAIN(TstVirtualClock)
#include "tst_virtual_clock.moc"
