/*
 * Runs the same 500-message exchange once per seed and passes only if it converges and reports no
 * mismatch, whose text is printed on failure.
 */
#include "exchange_run.h"

#include <QtTest/QtTest>

using namespace orbelin::test;

// The full 10,000-message run is bench/bench_chat_soak.cpp; this one stays under a minute
// with sanitizers.
class TstEngineExchange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothStoresEndEqualToTheServer_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("seed 1") << 1u;
        QTest::newRow("seed 7") << 7u;
    }
    void bothStoresEndEqualToTheServer() {
        QFETCH(unsigned, seed);
        const ExchangeOutcome out = runExchange(500, seed, 40000);
        QVERIFY(out.converged);
        QVERIFY2(out.mismatch.isEmpty(), qPrintable(out.mismatch));
        // Without at least one dropped socket and one REST fault, the run would not have tested
        // recovery.
        QVERIFY(out.socketDrops > 0);
        QVERIFY(out.restFaults > 0);
    }
};

QTEST_GUILESS_MAIN(TstEngineExchange)
#include "tst_engine_exchange.moc"
