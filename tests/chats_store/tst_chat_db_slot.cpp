/*
 * Checks that work given to one slot takes turns, first with bare coroutines, then with the real
 * open and wipe of a chat database. Two of the tests hold a step at a gate, queue another behind
 * it, check that the later one has had no effect yet, then open the gate and await the results. A
 * step that throws hands the error to its own awaiter and still lets the next one run.
 */
#include "features/chats/data/store/chat_database_factory.h"
#include "features/chats/data/store/chat_db_slot.h"
#include "store_test_support.h"
#include "support/async_test.h"

#include <QtCore/QDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;

namespace {

// Opened by the test to let a waiting step go on.
struct SlotGate {
    core::OneShot<void> shot;
    void open() { shot.setValue(); }
};

// A step that waits until the test lets it go on.
QCoro::Task<void> waitFor(std::shared_ptr<SlotGate> gate) {
    // The coroutine frame holds its own share of the gate, so the shot outlives the suspension.
    co_await gate->shot;
}

}  // namespace

class TstChatDbSlot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsRunOneAfterAnother() {
        ChatDbSlot slot;
        QVERIFY(slot.isIdle());
        QStringList log;
        auto gate = std::make_shared<SlotGate>();
        auto first = slot.run([&]() -> QCoro::Task<int> {
            log << QStringLiteral("first starts");
            co_await waitFor(gate);
            log << QStringLiteral("first ends");
            co_return 1;
        });
        auto second = slot.run([&]() -> QCoro::Task<int> {
            log << QStringLiteral("second");
            co_return 2;
        });
        // The first step has already run up to its gate inside run(), while the second is only
        // queued.
        QCOMPARE(log, QStringList{QStringLiteral("first starts")});
        QVERIFY(!slot.isIdle());
        gate->open();
        // No event loop runs in between: opening the gate resumes the first step and then starts
        // the second, before open() returns.
        QCOMPARE(log, (QStringList{QStringLiteral("first starts"), QStringLiteral("first ends"),
                                   QStringLiteral("second")}));
        QCOMPARE(orbelin::test::await(std::move(first)), 1);
        QCOMPARE(orbelin::test::await(std::move(second)), 2);
        QVERIFY(slot.isIdle());
    }

    void aFailedStepStillEndsItsTurn() {
        ChatDbSlot slot;
        auto failing = slot.run([]() -> QCoro::Task<void> {
            throw std::runtime_error("open failed");
            // Never reached, but it makes the lambda a coroutine, so the exception is kept in the
            // task instead of leaving the call.
            co_return;
        });
        bool ran = false;
        auto next = slot.run([&]() -> QCoro::Task<void> {
            ran = true;
            co_return;
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, orbelin::test::await(std::move(failing)));
        orbelin::test::await(std::move(next));
        QVERIFY(ran);
    }

    void wipeWaitsForTheEnginesDispose() {
        QTemporaryDir dir;
        ChatDatabaseFactory factory = ChatDatabaseFactory::forSupportDir(dir.path());
        ChatDbSlot slot;
        const QString outbox = dir.filePath(QStringLiteral("chat_outbox"));
        // Asking for the folder creates it. The lookup given to the wipe only names it, so the
        // wipe cannot bring it back.
        const FolderFn outboxDir = [&] {
            QDir().mkpath(outbox);
            return outbox;
        };
        std::shared_ptr<ChatStore> store =
            orbelin::test::await(openChatStore(slot, factory, outboxDir, 7));
        store->upsertRoom(chats::test::directRoom(1, chats::test::other, 1));

        // The engine goes away: its dispose closes the store once the gate opens.
        auto gate = std::make_shared<SlotGate>();
        // The task is already suspended at the gate when the slot adopts it. Gate and store are
        // passed as parameters, which live in the coroutine frame; captures would dangle once the
        // temporary lambda is gone.
        slot.adopt(
            [](std::shared_ptr<SlotGate> g, std::shared_ptr<ChatStore> s) -> QCoro::Task<void> {
                co_await waitFor(std::move(g));
                s->close();
            }(gate, std::move(store)));
        const ChatDataFolders folders{[&] { return std::optional<QString>(outbox); },
                                      [] {
                                          return std::optional<QString>();
                                      }};
        auto wipe = wipeLocalChatData(slot, factory, folders);
        const QString file = QDir(factory.databasesDir()).filePath(QStringLiteral("chat_7.db"));
        QVERIFY(QFile::exists(file));  // still waiting for the dispose
        gate->open();
        orbelin::test::await(std::move(wipe));
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(outbox));

        // The next account opens after the wipe, on a fresh file.
        std::shared_ptr<ChatStore> next =
            orbelin::test::await(openChatStore(slot, factory, outboxDir, 8));
        QVERIFY(next->listRooms().empty());
    }
};

QTEST_GUILESS_MAIN(TstChatDbSlot)
#include "tst_chat_db_slot.moc"
