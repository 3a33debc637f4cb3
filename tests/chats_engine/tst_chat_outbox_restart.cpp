// The engine is destroyed without its shutdown at random points while queued messages are
// sent; a new engine on the same store takes over. Every message must end on the server
// exactly once, and every local row sent. (bench_chat_outbox runs the same with 1,000.)
#include "outbox_restart_run.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;

class TestChatOutboxRestart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedWhileSendingSendsEachMessageOnce() {
        constexpr int kMessages = 150;
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        const OutboxRestartRun run = runOutboxRestart(kMessages, seed, 15);
        QCOMPARE(run.onServer, kMessages);
        QCOMPARE(run.uniqueClientIds, kMessages);
        QCOMPARE(run.uniqueTexts, kMessages);
        QVERIFY(run.allConfirmed);
        QCOMPARE(run.restarts, 15);
    }
};

QTEST_GUILESS_MAIN(TestChatOutboxRestart)
#include "tst_chat_outbox_restart.moc"
