#include "core/base/clock.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

#include <memory>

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
