#include "platform/secret_service_storage.h"

#include "support/async_test.h"
#include "support/required_tools.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using orbelin::platform::SecretServiceStorage;
using orbelin::platform::SecureStorageError;
using orbelin::test::await;

// Runs against a real Secret Service: a private session bus with gnome-keyring-daemon,
// started here and ended with the test. Skips when either program is missing (fails under
// CI, where scripts/setup has installed them).
class TstSecretServiceStorage : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    QProcess bus_;
    bool ready_ = false;

private Q_SLOTS:
    void initTestCase() {
        ORBELIN_REQUIRE_TOOLS("dbus-daemon", "gnome-keyring-daemon");
        const QString busProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringProgram =
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        QVERIFY(home_.isValid());
        // The bus starts a keyring daemon of its own when a call comes before ours owns the
        // name; with the same home and runtime folder that one finds ours instead of opening
        // a second, locked keyring.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        bus_.setProcessEnvironment(env);
        bus_.start(busProgram, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        QVERIFY(bus_.waitForStarted());
        while (!bus_.canReadLine() && bus_.waitForReadyRead()) {
        }
        const QByteArray address = bus_.readLine().trimmed();
        QVERIFY2(!address.isEmpty(), "the session bus printed no address");
        // Before anything in this process opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        QProcess keyring;
        keyring.setProcessEnvironment(env);
        // Without --foreground the command returns once the unlocked daemon is on the bus;
        // the daemon leaves when the bus goes away.
        keyring.start(keyringProgram,
                      {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY(keyring.waitForStarted());
        keyring.write("test-password");
        keyring.closeWriteChannel();
        QVERIFY(keyring.waitForFinished());
        QCOMPARE(keyring.exitCode(), 0);
        // The daemon may be on the bus a moment before its collection takes writes: each
        // refused write is a round trip to it, tried again until one is taken.
        SecretServiceStorage probe(QStringLiteral("orbelin-probe"));
        bool answered = false;
        const QDeadlineTimer deadline(60000);
        while (!answered && !deadline.hasExpired()) {
            try {
                await(probe.write(QStringLiteral("probe"), QStringLiteral("1")));
                await(probe.remove(QStringLiteral("probe")));
                answered = true;
            } catch (const std::exception&) {
                QCoreApplication::processEvents();
            }
        }
        QVERIFY2(answered, "the Secret Service never accepted a write");
        ready_ = true;
    }

    void cleanupTestCase() {
        if (bus_.state() != QProcess::NotRunning) {
            bus_.kill();
            bus_.waitForFinished();
        }
    }

    void roundTrip() {
        SecretServiceStorage storage(QStringLiteral("orbelin-test"));
        const QString key = QStringLiteral("refresh_token");
        QCOMPARE(await(storage.read(key)), std::nullopt);
        await(storage.write(key, QStringLiteral("r-1 ✓")));
        QCOMPARE(await(storage.read(key)), QStringLiteral("r-1 ✓"));
        await(storage.write(key, QStringLiteral("r-2")));
        QCOMPARE(await(storage.read(key)), QStringLiteral("r-2"));

        // Items of another service name stay apart.
        SecretServiceStorage other(QStringLiteral("orbelin-other"));
        QCOMPARE(await(other.read(key)), std::nullopt);

        await(storage.remove(key));
        QCOMPARE(await(storage.read(key)), std::nullopt);
        await(storage.remove(key));  // removing nothing succeeds
    }
};

QTEST_GUILESS_MAIN(TstSecretServiceStorage)
#include "tst_secret_service_storage.moc"
