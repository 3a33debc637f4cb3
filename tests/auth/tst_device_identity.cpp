/*
 * Checks, against an in-memory secure storage, how DeviceIdentity builds its descriptor: the
 * install id is read from storage or made and written back, and the name comes from a reader or,
 * failing that, from the platform. A test first prepares the storage, with any held or failing
 * calls, because the identity may touch it as soon as a descriptor is asked for. descriptorOf then
 * drives the shared future to its end. What the storage holds afterwards, and its log of calls,
 * show what was read and written.
 */
#include "features/auth/device_identity.h"
#include "platform/memory_secure_storage.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

#include <stdexcept>

using namespace orbelin;
using namespace orbelin::auth;
using orbelin::core::DeviceDescriptor;
using orbelin::core::SessionKind;
using platform::MemorySecureStorage;
using Op = MemorySecureStorage::Op;

namespace {

// Used both to seed the storage and to look into it, so it has to equal the key DeviceIdentity
// uses; with another key storedIdIsKept would get a generated id.
const QString kInstallKey = QStringLiteral("install_id");

QCoro::Task<QString> nameOf(QString name) {
    co_return name;
}
QCoro::Task<QString> failingName() {
    throw std::runtime_error("no device information");
    // Never reached, but a co_return is what makes this function a coroutine. Without it the
    // exception would leave at the call itself instead of being kept in the task until it is
    // awaited.
    co_return QString();
}

DeviceDescriptor descriptorOf(DeviceIdentity& identity) {
    auto future = identity.current();
    // The future is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures stay in the lambda object and are gone once that is destroyed.
    auto wait = [](core::SharedFuture<DeviceDescriptor> f) -> QCoro::Task<DeviceDescriptor> {
        co_return co_await f;
    };
    return test::await(wait(future));
}

// Counts logged calls of one kind. Values seeded with setValue are not in the log, which is why a
// test can seed an id and still expect zero writes.
int callsOf(const MemorySecureStorage& storage, Op op) {
    int count = 0;
    for (const auto& call : storage.calls()) {
        count += call.op == op ? 1 : 0;
    }
    return count;
}

}  // namespace

class TestDeviceIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedIdIsKept() {
        MemorySecureStorage storage;
        storage.setValue(kInstallKey, QStringLiteral("stored-id"));
        DeviceIdentity identity(SessionKind::desktop, QStringLiteral("windows"), storage);
        const DeviceDescriptor device = descriptorOf(identity);
        QCOMPARE(device,
                 (DeviceDescriptor{SessionKind::desktop, QStringLiteral("stored-id"),
                                   QStringLiteral("Windows computer"), QStringLiteral("windows")}));
        QCOMPARE(callsOf(storage, Op::write), 0);
    }

    void missingOrEmptyIdIsMadeAndWritten_data() {
        QTest::addColumn<bool>("storeEmpty");
        QTest::newRow("missing") << false;
        QTest::newRow("empty text") << true;
    }
    void missingOrEmptyIdIsMadeAndWritten() {
        QFETCH(bool, storeEmpty);
        MemorySecureStorage storage;
        if (storeEmpty) {
            // The key is present but its text is empty, which has to lead to a new id just as a
            // missing key does.
            storage.setValue(kInstallKey, QString());
        }
        DeviceIdentity identity(SessionKind::desktop, QStringLiteral("windows"), storage);
        const DeviceDescriptor device = descriptorOf(identity);
        // 32 hex digits and 4 hyphens make 36; the form with braces would be 38. The length is
        // checked separately because QUuid::fromString accepts both forms.
        QCOMPARE(device.installId.size(), 36);
        QCOMPARE(QUuid::fromString(device.installId).version(), QUuid::Random);
        // The id handed out must be the one stored, or the next start would report a different
        // device.
        QCOMPARE(storage.value(kInstallKey), std::optional(device.installId));
    }

    void storageFailuresFallBack_data() {
        QTest::addColumn<bool>("failRead");
        QTest::addColumn<bool>("failWrite");
        QTest::newRow("read fails") << true << false;
        QTest::newRow("write fails") << false << true;
        QTest::newRow("both fail") << true << true;
    }
    void storageFailuresFallBack() {
        QFETCH(bool, failRead);
        QFETCH(bool, failWrite);
        MemorySecureStorage storage;
        // The text fits the rows where the read fails. In the "write fails" row it is read
        // normally and is the expected id.
        storage.setValue(kInstallKey, QStringLiteral("unreachable"));
        if (failRead) {
            storage.failNext(Op::read);
        }
        if (failWrite) {
            storage.failNext(Op::write);
        }
        // The empty fourth argument gives no name reader, so the platform default is expected. The
        // generator returns a fixed id, which lets the fallback be compared exactly.
        DeviceIdentity identity(SessionKind::desktop, QStringLiteral("windows"), storage, {},
                                [] { return QStringLiteral("fresh-id"); });
        const DeviceDescriptor device = descriptorOf(identity);
        QCOMPARE(device.installId,
                 failRead ? QStringLiteral("fresh-id") : QStringLiteral("unreachable"));
        QCOMPARE(device.name, QStringLiteral("Windows computer"));
        // Only with a failed read and a working write does the new id replace the stored one. When
        // both fail, the descriptor still carries "fresh-id" but nothing is claimed about the
        // storage.
        if (failRead && !failWrite) {
            QCOMPARE(storage.value(kInstallKey), std::optional(QStringLiteral("fresh-id")));
        }
    }

    void deviceNameIsSanitisedOrDefault_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("readerFails");
        QTest::addColumn<QString>("expected");
        // The tab turns into a blank, the zero-width space vanishes and the outer blanks are
        // trimmed, leaving "Work PC".
        QTest::newRow("sanitised")
            << QStringLiteral(" Work\tPC\u200B ") << false << QStringLiteral("Work PC");
        // Nothing is left after sanitising, so the result is treated like a missing name.
        QTest::newRow("empty gives default")
            << QStringLiteral(" \u200B") << false << QStringLiteral("Linux computer");
        QTest::newRow("failure gives default")
            << QString() << true << QStringLiteral("Linux computer");
    }
    void deviceNameIsSanitisedOrDefault() {
        QFETCH(QString, raw);
        QFETCH(bool, readerFails);
        QFETCH(QString, expected);
        MemorySecureStorage storage;
        // Captures copies, so the reader does not depend on this function's locals. With
        // readerFails the error comes out of the returned task, at the point where the identity
        // awaits it.
        DeviceIdentity::NameReader reader = [raw, readerFails] {
            return readerFails ? failingName() : nameOf(raw);
        };
        DeviceIdentity identity(SessionKind::desktop, QStringLiteral("linux"), storage, reader);
        QCOMPARE(descriptorOf(identity).name, expected);
    }

    void builtOncePerRun() {
        MemorySecureStorage storage;
        storage.hold();  // both first callers ask while the read is pending
        DeviceIdentity identity(SessionKind::desktop, QStringLiteral("windows"), storage);
        const auto first = identity.current();
        const auto second = identity.current();
        // Equal futures mean that the second caller joined the running build instead of starting
        // another one.
        QVERIFY(first == second);
        // The storage still holds the read back, so a finished future here would mean that the id
        // was not waited for.
        QVERIFY(!first.isDone());
        storage.release();
        const DeviceDescriptor a = descriptorOf(identity);
        const DeviceDescriptor b = descriptorOf(identity);
        QCOMPARE(a, b);
        // Four calls of current() by now, two before the release and two after it, share one read.
        // The storage was empty, so there is also exactly one write.
        QCOMPARE(callsOf(storage, Op::read), 1);
        QCOMPARE(callsOf(storage, Op::write), 1);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_device_identity.moc"
