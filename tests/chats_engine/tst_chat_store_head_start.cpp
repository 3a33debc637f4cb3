// The store of the last account opened and its room list read before the session restore
// has decided: taken over by that account's engine, closed for any other outcome, and not
// started at all where there is nothing to read. Real SQLite files in a temporary folder.
#include "../chats_store/store_test_support.h"
#include "core/base/clock.h"
#include "features/chats/engine/chat_store_head_start.h"
#include "support/async_test.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::chats;
using orbelin::chats::test::me;
using orbelin::chats::test::other;

namespace {

struct HeadStartWorld {
    HeadStartWorld() {
        databases = dir.filePath(QStringLiteral("databases"));
        outbox = dir.filePath(QStringLiteral("chat_outbox"));
        QDir().mkpath(databases);
        factory.factory = std::make_shared<core::db::DatabaseFactory>();
        factory.databasesDir = [this] {
            return databases;
        };
    }

    // The account's file with `rooms` direct rooms in it, closed again.
    void storeRooms(qint64 userId, int rooms) {
        auto store = ChatStore::open(
            *factory.factory, QDir(databases).filePath(chatDbFileName(userId)), outbox, userId);
        for (int i = 1; i <= rooms; ++i) {
            store->upsertRoom(chats::test::directRoom(i, 100 + i, i));
        }
    }

    std::unique_ptr<ChatStoreHeadStart> start(std::optional<qint64> userId) {
        return std::make_unique<ChatStoreHeadStart>(
            slot, factory, [this] { return outbox; }, userId, clock);
    }

    QTemporaryDir dir;
    QString databases;
    QString outbox;
    ChatDatabaseFactory factory;
    ChatDbSlot slot;
    std::shared_ptr<core::VirtualClock> clock = std::make_shared<core::VirtualClock>();
};

}  // namespace

class TstChatStoreHeadStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theAccountsEngineTakesTheStoreAndItsList() {
        HeadStartWorld w;
        w.storeRooms(me, 3);
        auto head = w.start(me);
        QVERIFY(head->isStarted());
        std::optional<ChatStoreHeadStart::Started> started = head->take(me);
        QVERIFY(started);
        QVERIFY(!head->isStarted());
        QVERIFY(!head->take(me));  // once
        QVERIFY(orbelin::test::pumpUntil([&] { return started->firstList.isDone(); }));
        const RoomListRead list = started->firstList.take();
        QVERIFY(list.rooms);
        QVERIFY(list.rooms->whole);
        QCOMPARE(list.rooms->rooms.size(), std::size_t(3));
        const ChatStorePtr store = started->store.result();
        QCOMPARE(orbelin::test::await(store->listRooms()).size(), std::size_t(3));
        orbelin::test::await(closeChatStore(w.slot, store));
    }

    // Another account signed in, or nobody: the store opened for nothing is closed on the
    // slot before what comes next there (the next open or the wipe).
    void anotherOutcomeClosesTheStore_data() {
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("another account") << false;
        QTest::newRow("signed out") << true;
    }
    void anotherOutcomeClosesTheStore() {
        QFETCH(bool, signedOut);
        HeadStartWorld w;
        w.storeRooms(me, 2);
        auto head = w.start(me);
        QVERIFY(head->isStarted());
        if (signedOut) {
            head->drop();
        } else {
            QVERIFY(!head->take(other));
        }
        QVERIFY(!head->isStarted());
        QVERIFY(!head->take(me));
        // What the slot runs next (the wipe after a sign-out) still runs, and removes it.
        ChatDataFolders folders{[&w] { return std::optional<QString>(w.outbox); },
                                [] {
                                    return std::optional<QString>();
                                }};
        orbelin::test::await(wipeLocalChatData(w.slot, w.factory, folders));
        QVERIFY(!QFileInfo::exists(QDir(w.databases).filePath(chatDbFileName(me))));
        QVERIFY(orbelin::test::pumpUntil([&] { return w.slot.isIdle(); }));
    }

    // A new account has no file and an unknown one no id: nothing is opened (nor made).
    void nothingToReadStartsNothing_data() {
        QTest::addColumn<std::optional<qint64>>("userId");
        QTest::newRow("no file for the account") << std::optional<qint64>(other);
        QTest::newRow("no account") << std::optional<qint64>();
    }
    void nothingToReadStartsNothing() {
        QFETCH(std::optional<qint64>, userId);
        HeadStartWorld w;
        w.storeRooms(me, 1);
        auto head = w.start(userId);
        QVERIFY(!head->isStarted());
        QVERIFY(!head->take(userId.value_or(other)));
        QVERIFY(!QFileInfo::exists(QDir(w.databases).filePath(chatDbFileName(other))));
    }
};

QTEST_MAIN(TstChatStoreHeadStart)
#include "tst_chat_store_head_start.moc"
