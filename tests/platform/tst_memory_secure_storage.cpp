/*
 * Exercises an in-memory secure storage that logs its calls, fails on demand and can hold
 * operations back. Reads, writes and removals are tasks that go through the scripted failures and
 * the log, while setValue, value and values reach the stored data directly and leave no trace in
 * the log. Each test builds its own storage, so armed failures and logged calls never carry over.
 */
#include "platform/memory_secure_storage.h"

#include "support/async_test.h"

#include <QtTest/QtTest>

using orbelin::platform::MemorySecureStorage;
using orbelin::platform::SecureStorageError;
using orbelin::test::await;
using Op = MemorySecureStorage::Op;
using Call = MemorySecureStorage::Call;

namespace {

const QString kA = QStringLiteral("refresh_token");
const QString kB = QStringLiteral("install_id");

// Runs one operation of the kind on key kA; true when it succeeded.
bool attempt(MemorySecureStorage& storage, Op op) {
    // Only SecureStorageError counts as a refusal. Any other exception leaves this function and
    // fails the calling test.
    try {
        switch (op) {
            case Op::read:
                await(storage.read(kA));
                break;
            case Op::write:
                await(storage.write(kA, QStringLiteral("v")));
                break;
            case Op::remove:
                await(storage.remove(kA));
                break;
        }
        return true;
    } catch (const SecureStorageError&) {
        return false;
    }
}

}  // namespace

// The data table below stores Op in a QVariant, which needs this declaration. It must stand at
// global scope and before the first addColumn<Op>.
Q_DECLARE_METATYPE(Op)

class TstMemorySecureStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripAndInspection() {
        MemorySecureStorage storage;
        QCOMPARE(await(storage.read(kA)), std::nullopt);
        await(storage.write(kA, QStringLiteral("secret")));
        QCOMPARE(storage.value(kA), QStringLiteral("secret"));
        QCOMPARE(await(storage.read(kA)), QStringLiteral("secret"));
        await(storage.remove(kA));
        await(storage.remove(kA));  // removing nothing succeeds
        QVERIFY(storage.values().isEmpty());

        storage.setValue(kB, QStringLiteral("seeded"));
        QCOMPARE(await(storage.read(kB)), QStringLiteral("seeded"));
        // The six are read, write, read, remove, remove, read. Seeding with setValue and looking
        // with value add none.
        QCOMPARE(storage.calls().size(), 6);
        // Finding nothing is a success, so the first read is logged as not failed.
        QCOMPARE(storage.calls().first(), (Call{Op::read, kA, false}));
    }

    void failNextCountsPerKind_data() {
        QTest::addColumn<Op>("op");
        QTest::newRow("read") << Op::read;
        QTest::newRow("write") << Op::write;
        QTest::newRow("remove") << Op::remove;
    }
    void failNextCountsPerKind() {
        QFETCH(Op, op);
        MemorySecureStorage storage;
        storage.failNext(op, 2);
        // Other kinds are untouched.
        for (Op other : {Op::read, Op::write, Op::remove}) {
            if (other != op) {
                QVERIFY(attempt(storage, other));
            }
        }
        QVERIFY(!attempt(storage, op));
        QVERIFY(!attempt(storage, op));
        QVERIFY(attempt(storage, op));
        // For op = read the log is write, remove, read, read, read: entries 2 and 3 use up the two
        // armed failures and entry 4 succeeds.
        QCOMPARE(storage.calls().size(), 5);
        QVERIFY(storage.calls().at(2).failed);
        QVERIFY(!storage.calls().at(4).failed);
    }

    void failedWriteAndRemoveKeepTheValue() {
        MemorySecureStorage storage;
        storage.setValue(kA, QStringLiteral("old"));
        storage.failNext(Op::write);
        storage.failNext(Op::remove);
        QVERIFY_THROWS_EXCEPTION(SecureStorageError,
                                 await(storage.write(kA, QStringLiteral("new"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.remove(kA)));
        QCOMPARE(storage.value(kA), QStringLiteral("old"));
    }

    void failKeyUntilCleared() {
        MemorySecureStorage storage;
        storage.setValue(kB, QStringLiteral("id"));
        // Unlike a failNext count, a key failure does not wear off, hence the two failing reads.
        storage.failKey(kA, Op::read);
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.read(kA)));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.read(kA)));
        await(storage.write(kA, QStringLiteral("w")));  // only reads of kA fail
        QCOMPARE(await(storage.read(kB)), QStringLiteral("id"));

        // Without an operation, failKey refuses all three kinds for that key.
        storage.failKey(kB);
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.read(kB)));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.write(kB, QStringLiteral("x"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.remove(kB)));
        QCOMPARE(storage.value(kB), QStringLiteral("id"));

        // Lifts both the read rule on kA and the full rule on kB. The "w" written while reads
        // failed is now visible.
        storage.clearFailures();
        QCOMPARE(await(storage.read(kA)), QStringLiteral("w"));
        await(storage.remove(kB));
        QCOMPARE(storage.value(kB), std::nullopt);
    }

    void holdKeepsOperationsPendingInOrder() {
        MemorySecureStorage storage;
        storage.setValue(kA, QStringLiteral("old"));
        storage.hold();
        // The expected result is nullopt, so the start value must differ from it to show that the
        // read really assigned something.
        std::optional<QString> seen = QStringLiteral("unset");
        bool readDone = false;
        // The coroutine uses captures that live in this lambda object, so the lambda needs a name
        // and must outlive the task.
        auto reader = [&]() -> QCoro::Task<void> {
            seen = co_await storage.read(kA);
            readDone = true;
        };
        // The tasks start when called, not when awaited, so these three lines fix the order that
        // release must keep.
        auto write = storage.write(kA, QStringLiteral("new"));
        auto remove = storage.remove(kA);
        auto read = reader();
        // Gives a wrongly released operation the chance to run before the checks below.
        QCoreApplication::processEvents();
        QCOMPARE(storage.pendingCount(), 3);
        QVERIFY(!readDone);
        QCOMPARE(storage.value(kA), QStringLiteral("old"));

        storage.release();
        await(std::move(write));
        await(std::move(remove));
        await(std::move(read));
        QCOMPARE(storage.pendingCount(), 0);
        QCOMPARE(seen, std::nullopt);  // write, then remove, then read: in start order
        QCOMPARE(
            storage.calls(),
            (QList<Call>{{Op::write, kA, false}, {Op::remove, kA, false}, {Op::read, kA, false}}));
    }
};

QTEST_GUILESS_MAIN(TstMemorySecureStorage)
#include "tst_memory_secure_storage.moc"
