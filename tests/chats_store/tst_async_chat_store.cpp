#include "core/db/db_error.h"
#include "core/db/transaction.h"
#include "core/runtime/async/task_scope.h"
#include "features/chats/data/store/async_chat_store.h"
#include "features/chats/data/store/chat_database_factory.h"
#include "features/chats/data/store/store_error.h"
#include "store_test_support.h"
#include "support/async_test.h"

#include <QtCore/QDir>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <semaphore>

using namespace orbelin;
using namespace orbelin::chats;
using namespace orbelin::chats::test;
using orbelin::test::await;
using orbelin::test::startTask;

namespace {

using Keys = std::vector<MessageRowKey>;
using Ids = std::vector<qint64>;

MessageRowKey key(qint64 room, const char* clientId, const char* messageId = "") {
    return {room, QString::fromLatin1(clientId), QString::fromLatin1(messageId)};
}

ChatMessage sent(qint64 seq, const QString& text = QStringLiteral("hi")) {
    return sentMessage(1, QStringLiteral("m%1").arg(seq), seq, other,
                       QStringLiteral("c%1").arg(seq), text);
}

// A fresh folder with the async store of account `me` open in it.
struct AsyncFixture {
    QTemporaryDir dir;
    std::shared_ptr<core::db::DatabaseFactory> factory =
        std::make_shared<core::db::DatabaseFactory>();
    std::shared_ptr<AsyncChatStore> store;

    QString file() const { return dir.filePath(QStringLiteral("chat_7.db")); }
    AsyncChatStore& open() {
        store = await(
            AsyncChatStore::open(factory, file(), dir.filePath(QStringLiteral("outbox")), me));
        return *store;
    }
    // The file as the synchronous store sees it, once the async one is closed.
    std::shared_ptr<ChatStore> reopen() {
        return ChatStore::open(*factory, file(), std::nullopt, me);
    }
};

// Awaits a write that the test expects to end with OwnerGone; lets the blocked store
// thread go on only then.
QCoro::Task<void> writeUntilGone(AsyncChatStore* store, std::binary_semaphore* go, bool* gone) {
    auto blocked = [go](ChatStore& s) {
        go->acquire();
        s.upsertRoom(directRoom(3, other));
    };
    auto written = store->write(std::move(blocked));
    try {
        co_await std::move(written);
    } catch (const core::OwnerGone&) {
        *gone = true;
    }
    go->release();
}

}  // namespace

class TstAsyncChatStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mergeReportsTheRowsItChanged() {
        AsyncFixture f;
        AsyncChatStore& store = f.open();
        ChatChangeSet room = await(store.upsertRoom(directRoom(1, other)));
        QCOMPARE(room.roomsInserted, Ids{1});
        QVERIFY(room.messagesInserted.empty() && room.roomsUpdated.empty());

        ChatChangeSet first = await(store.upsertMessages(1, {sent(1), sent(2), sent(3)}));
        QCOMPARE(first.messagesInserted,
                 (Keys{key(1, "c1", "m1"), key(1, "c2", "m2"), key(1, "c3", "m3")}));
        QCOMPARE(first.roomsUpdated, Ids{1});

        // New, known as it was, edited, deleted.
        ChatMessage edited = sent(2, QStringLiteral("edited"));
        edited.editedAt = at(60);
        ChatMessage deleted = sent(3);
        deleted.deleted = true;
        deleted.text.reset();
        ChatChangeSet merge = await(store.upsertMessages(1, {sent(4), sent(1), edited, deleted}));
        QCOMPARE(merge.messagesInserted, Keys{key(1, "c4", "m4")});
        QCOMPARE(merge.messagesUpdated, (Keys{key(1, "c2", "m2"), key(1, "c3", "m3")}));
        QVERIFY(merge.messagesRemoved.empty());
        QCOMPARE(merge.roomsUpdated, Ids{1});

        // The same page again changes nothing.
        QVERIFY(await(store.upsertMessages(1, {sent(4), sent(1), edited, deleted})).isEmpty());
    }

    void unsentRowsKeepTheirKeyThroughTheEcho() {
        AsyncFixture f;
        AsyncChatStore& store = f.open();
        await(store.upsertRoom(directRoom(1, other)));
        ChatChangeSet queued =
            await(store.insertOutgoing({pendingMessage(1, QStringLiteral("u1"), 5),
                                        pendingMessage(1, QStringLiteral("u2"), 6)}));
        QCOMPARE(queued.messagesInserted, (Keys{key(1, "u1"), key(1, "u2")}));
        QCOMPARE(queued.roomsUpdated, Ids{1});

        ChatChangeSet echo = await(
            store.upsertMessages(1, {sentMessage(1, QStringLiteral("m5"), 5, me,
                                                 QStringLiteral("u1"), QStringLiteral("draft"))}));
        QCOMPARE(echo.messagesUpdated, Keys{key(1, "u1", "m5")});
        QVERIFY(echo.messagesInserted.empty());

        ChatChangeSet dropped = await(store.deletePendingInRoom(1));
        QCOMPARE(dropped.messagesRemoved, Keys{key(1, "u2")});
        QVERIFY(dropped.roomsUpdated.empty());

        ChatChangeSet hidden = await(store.hideRoom(1));
        QCOMPARE(hidden.messagesRemoved, Keys{key(1, "u1", "m5")});
        QCOMPARE(hidden.roomsUpdated, Ids{1});
    }

    // A write that fails is rolled back whole: it reports nothing, and nothing of it shows
    // in the next write's changes.
    void aFailedWriteReportsNoChanges_data() {
        QTest::addColumn<bool>("ownTransaction");
        QTest::newRow("store operation fails") << false;
        QTest::newRow("caller's transaction throws") << true;
    }

    void aFailedWriteReportsNoChanges() {
        QFETCH(bool, ownTransaction);
        AsyncFixture f;
        AsyncChatStore& store = f.open();
        await(store.insertOutgoing({pendingMessage(1, QStringLiteral("u1"), 1)}));
        if (ownTransaction) {
            QVERIFY_THROWS_EXCEPTION(
                std::runtime_error, await(store.write([](ChatStore& s) {
                    core::db::Transaction transaction(s.database());
                    s.upsertRoom(directRoom(2, other));
                    s.upsertMessages(
                        2, {sentMessage(2, QStringLiteral("m1"), 1, other, QStringLiteral("c1"))});
                    throw std::runtime_error("the caller gave up");
                })));
        } else {
            // The second row takes a client id that is already stored.
            QVERIFY_THROWS_EXCEPTION(
                core::db::DbConstraintError,
                await(store.insertOutgoing({pendingMessage(1, QStringLiteral("u2"), 2),
                                            pendingMessage(1, QStringLiteral("u1"), 3)})));
        }
        ChatChangeSet next = await(store.upsertRoom(directRoom(5, other)));
        QCOMPARE(next, (ChatChangeSet{Ids{5}, {}, {}, {}, {}, {}}));
        QVERIFY(!await(store.roomById(2)));
        QVERIFY(!await(store.unsentByClientId(QStringLiteral("u2"))));
    }

    // Pages queued one behind another: once one fails, the later ones of its run store
    // nothing (a catch-up resumes from the highest stored message, so a page stored past a
    // missing one would hide it for good); writes outside the run go on.
    void aPageRunStopsAtItsFirstFailedPage() {
        AsyncFixture f;
        AsyncChatStore& store = f.open();
        await(store.upsertRoom(directRoom(1, other)));
        await(store.write([](ChatStore& s) {
            // An integer overflow: a plain error, not a conflict the merge skips row by row.
            s.database().exec(
                "CREATE TEMP TRIGGER poison BEFORE INSERT ON messages WHEN NEW.text = 'poison' "
                "BEGIN SELECT abs(-9223372036854775807 - 1); END");
        }));
        const auto run = std::make_shared<AsyncChatStore::PageRun>();
        auto first =
            startTask(store.upsertMessages(1, {sent(1), sent(2, QStringLiteral("poison"))}, run));
        auto second = startTask(store.upsertMessages(1, {sent(3)}, run));
        auto outside = startTask(store.upsertMessages(1, {sent(4)}));
        QVERIFY(orbelin::test::pumpUntil([&] { return outside->done; }));
        QVERIFY(first->error && second->error && !outside->error);
        QVERIFY_THROWS_EXCEPTION(core::db::DbError, std::rethrow_exception(first->error));
        QVERIFY_THROWS_EXCEPTION(ChatStoreError, std::rethrow_exception(second->error));
        std::vector<qint64> stored;
        for (const ChatMessage& m : await(store.recentMessages(1, 10))) {
            stored.push_back(*m.seq);
        }
        QCOMPARE(stored, std::vector<qint64>{4});
    }

    void queriesRunOnTheStoreThreadAndResumeHere() {
        AsyncFixture f;
        AsyncChatStore& store = f.open();
        await(store.upsertRoom(directRoom(1, other)));
        await(store.upsertMessages(1, {sent(1), sent(2)}));
        QThread* const here = QThread::currentThread();
        QThread* ranOn = nullptr;
        const auto checked = [&]() -> QCoro::Task<bool> {
            auto query = [&](ChatStore& s) {
                ranOn = QThread::currentThread();
                return s.recentMessages(1, 10);
            };
            auto reading = store.read(std::move(query));
            const std::vector<ChatMessage> page = co_await std::move(reading);
            co_return QThread::currentThread() == here&& page.size() == 2;
        };
        QVERIFY(await(checked()));
        QVERIFY(ranOn != nullptr && ranOn != here);
        QCOMPARE(await(store.listRooms()).size(), size_t{1});
        QCOMPARE(await(store.maxSeq(1)), std::optional<qint64>(2));
        // The screens' connection only reads.
        QVERIFY_THROWS_EXCEPTION(core::db::DbError, await(store.read([](ChatStore& s) {
                                     s.upsertRoom(directRoom(9, other));
                                     return 0;
                                 })));
    }

    // Tests wait on idle() instead of on time: it holds only once every call has resumed its
    // caller, results still on their way back from the store thread included.
    void idleOnlyOnceEveryCallHasResumedItsCaller() {
        AsyncFixture f;
        AsyncChatStore& store = f.open();
        QVERIFY(store.idle());
        std::binary_semaphore go(0);
        std::binary_semaphore ranAll(0);
        const auto held = startTask(store.write([&go](ChatStore& s) {
            go.acquire();
            s.upsertRoom(directRoom(1, other));
        }));
        const auto query = startTask(store.listRooms());
        const auto last = startTask(store.write([&ranAll](ChatStore&) { ranAll.release(); }));
        QVERIFY(!store.idle());
        go.release();
        ranAll.acquire();  // the store thread is done; no result has been delivered here yet
        QVERIFY(!store.idle());
        QVERIFY(!held->done && !query->done && !last->done);
        QVERIFY(orbelin::test::pumpUntil([&] { return store.idle(); }));
        QVERIFY(held->done && query->done && last->done);
    }

    void closeRunsEveryWriteCalledBeforeIt() {
        AsyncFixture f;
        AsyncChatStore& store = f.open();
        await(store.upsertRoom(directRoom(1, other)));
        std::vector<std::shared_ptr<orbelin::test::Running<ChatChangeSet>>> writes;
        for (qint64 seq = 1; seq <= 50; ++seq) {
            writes.push_back(startTask(store.upsertMessages(1, {sent(seq)})));
        }
        await(store.close());
        QVERIFY(store.isClosed());
        for (const auto& write : writes) {
            QVERIFY(write->done && !write->error);
            QCOMPARE(write->value->messagesInserted.size(), size_t{1});
        }
        QVERIFY_THROWS_EXCEPTION(ChatStoreClosed, await(store.listRooms()));
        await(store.close());  // a second close just waits for the first

        QVERIFY(!f.factory->isOpen(f.file()));
        QCOMPARE(f.reopen()->maxSeq(1), std::optional<qint64>(50));
    }

    // The owner goes while the store thread still runs its write: the caller ends with
    // OwnerGone and is never resumed by the late result; the write itself is kept.
    void aDestroyedStoreNeverResumesItsCallers() {
        AsyncFixture f;
        f.open();
        std::binary_semaphore go(0);
        bool gone = false;
        const auto waiting = startTask(writeUntilGone(f.store.get(), &go, &gone));
        QVERIFY(!waiting->done);
        f.store.reset();
        QVERIFY(gone);
        QVERIFY(waiting->done);
        QCoreApplication::processEvents();  // a delivery that slipped through would run here
        QVERIFY(!f.factory->isOpen(f.file()));
        QVERIFY(f.reopen()->roomById(3));
    }

    void openFailsWithTheThreadEnded() {
        AsyncFixture f;
        const QString folder = f.dir.filePath(QStringLiteral("not-a-file"));
        QDir().mkpath(folder);
        QVERIFY_THROWS_EXCEPTION(core::db::DbError,
                                 await(AsyncChatStore::open(f.factory, folder, std::nullopt, me)));
        QVERIFY(!f.factory->isOpen(folder));
    }

    // Open, close and wipe take turns on the slot: the wipe waits for the close.
    void slotChainsOpenCloseAndWipe() {
        QTemporaryDir dir;
        ChatDatabaseFactory factory = ChatDatabaseFactory::forSupportDir(dir.path());
        ChatDbSlot slot;
        const QString outbox = dir.filePath(QStringLiteral("chat_outbox"));
        const FolderFn outboxDir = [&] {
            QDir().mkpath(outbox);
            return outbox;
        };
        const QString stale = QDir(factory.databasesDir()).filePath(QStringLiteral("chat_3.db"));
        writeFile(stale);
        std::shared_ptr<AsyncChatStore> store =
            await(openAsyncChatStore(slot, factory, outboxDir, 7));
        QVERIFY(!QFile::exists(stale));  // another account's file
        const auto write = startTask(store->upsertRoom(directRoom(1, other)));
        const auto close = startTask(closeChatStore(slot, store));
        const ChatDataFolders folders{[&] { return std::optional<QString>(outbox); },
                                      [] {
                                          return std::optional<QString>();
                                      }};
        await(wipeLocalChatData(slot, factory, folders));
        QVERIFY(write->done && !write->error);
        QVERIFY(close->done && !close->error);
        QVERIFY(!QFile::exists(QDir(factory.databasesDir()).filePath(QStringLiteral("chat_7.db"))));
        QVERIFY(!QFile::exists(outbox));
    }
};

QTEST_GUILESS_MAIN(TstAsyncChatStore)
#include "tst_async_chat_store.moc"
