#include "platform/secret_service_storage.h"

#include "support/async_test.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using orbelin::platform::SecretServiceStorage;
using orbelin::platform::SecureStorageError;
using orbelin::test::await;

// A keyring that cannot be reached must fail, never read as "nothing stored": an empty
// read would look like a signed-out user.
class TstSecretServiceUnreachable : public QObject {
    Q_OBJECT

private:
    QTemporaryDir temp_;

private Q_SLOTS:
    void initTestCase() {
        // Before anything in this process opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(temp_.filePath(QStringLiteral("no-bus"))));
    }

    void everyOperationFails() {
        SecretServiceStorage storage(QStringLiteral("orbelin-test"));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.read(QStringLiteral("k"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError,
                                 await(storage.write(QStringLiteral("k"), QStringLiteral("v"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.remove(QStringLiteral("k"))));
    }
};

QTEST_GUILESS_MAIN(TstSecretServiceUnreachable)
#include "tst_secret_service_unreachable.moc"
