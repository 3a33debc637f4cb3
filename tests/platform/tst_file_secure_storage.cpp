/*
 * Checks the storages that keep secrets in a file, down to the bytes and permission modes on disk,
 * and then how a setting is turned into a backend. DevFileSecureStorage logs a warning each time
 * it is built, so a test announces that message before each construction. XorSealedStorage
 * supplies the sealing steps of FileSecureStorage, so the sealed path can run without the system's
 * own encryption. Throughout, a missing file means no values, while damaged content makes read,
 * write and remove fail and stays as it was.
 */
#include "platform/dev_file_secure_storage.h"
#include "platform/secret_service_storage.h"
#include "platform/secure_storage_factory.h"

#include "support/async_test.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>

using namespace orbelin::platform;
using orbelin::test::await;

namespace {

// ignoreMessage uses up one matching message per call and fails the test if none comes. It is
// therefore repeated before every DevFileSecureStorage, and it checks the warning as well as
// silencing it.
const QRegularExpression kDevWarning(QStringLiteral("development file backend.*UNENCRYPTED"));

// Drops the file type and keeps the permission bits: a plain file with st_mode 0100600 gives 0600.
// A missing path gives 0.
unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content behind the storage's back. The file is closed when the function
// returns, so the bytes are on disk for the next step. A failed QVERIFY leaves only this helper,
// with the test marked as failed.
void writeRaw(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Stands in for DPAPI, which exists only on Windows: a reversible seal, and an unseal that
// fails on bytes it did not seal.
class XorSealedStorage final : public FileSecureStorage {
public:
    explicit XorSealedStorage(const QString& path)
        : FileSecureStorage(path, "test secure storage file", std::nullopt) {}

protected:
    // XOR with the same byte undoes itself: 'a' is 0x61, becomes 0x3B, and turns back into 0x61.
    // The argument is a copy, so it can be changed in place.
    QByteArray seal(QByteArray plain) const override {
        for (char& c : plain) {
            c = static_cast<char>(c ^ 0x5A);
        }
        return "sealed:" + plain;
    }
    QByteArray unseal(const QByteArray& sealed) const override {
        // The prefix is checked before anything is decoded. The tests expect this same error type
        // to come out of read, write and remove.
        if (!sealed.startsWith("sealed:")) {
            throw SecureStorageError("not sealed here");
        }
        // 7 is the length of "sealed:".
        QByteArray plain = sealed.mid(7);
        for (char& c : plain) {
            c = static_cast<char>(c ^ 0x5A);
        }
        return plain;
    }
};

}  // namespace

class TstFileSecureStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripWithOwnerOnlyModes() {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("secrets/dev"));
        QTest::ignoreMessage(QtWarningMsg, kDevWarning);
        DevFileSecureStorage storage(folder);
        // The constructor already creates the folder, with its missing parent, and restricts it to
        // the owner.
        QCOMPARE(modeOf(folder), 0700u);
        // An absent key is an empty result and not an error, even before there is a file. Removing
        // one does nothing and must not create the file either.
        QCOMPARE(await(storage.read(QStringLiteral("refresh_token"))), std::nullopt);
        await(storage.remove(QStringLiteral("refresh_token")));
        QVERIFY(!QFile::exists(storage.filePath()));  // nothing to store yet

        await(storage.write(QStringLiteral("refresh_token"), QStringLiteral("r-1")));
        // Characters outside ASCII check that the text encoding survives the way to disk and back.
        await(storage.write(QStringLiteral("install_id"), QStringLiteral("Ünïcode ✓")));
        QCOMPARE(modeOf(storage.filePath()), 0600u);

        QTest::ignoreMessage(QtWarningMsg, kDevWarning);
        DevFileSecureStorage reopened(folder);
        QCOMPARE(await(reopened.read(QStringLiteral("refresh_token"))), QStringLiteral("r-1"));
        QCOMPARE(await(reopened.read(QStringLiteral("install_id"))), QStringLiteral("Ünïcode ✓"));
        await(reopened.remove(QStringLiteral("refresh_token")));
        // The first object sees what the second one removed, so it must not answer from values
        // remembered since its own write.
        QCOMPARE(await(storage.read(QStringLiteral("refresh_token"))), std::nullopt);
        QCOMPARE(await(storage.read(QStringLiteral("install_id"))), QStringLiteral("Ünïcode ✓"));
    }

    void widerModeOfAnExistingFolderIsNarrowed() {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("secrets"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(
            folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        // Confirms the wide starting mode; without it the test could pass on a folder that was
        // narrow from the start.
        QCOMPARE(modeOf(folder), 0755u);
        QTest::ignoreMessage(QtWarningMsg, kDevWarning);
        DevFileSecureStorage storage(folder);
        QCOMPARE(modeOf(folder), 0700u);
    }

    void widerModeOfAnExistingFileIsNarrowed() {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("dev_secure_storage.json"));
        // The file exists before the storage does, under the name the storage looks for in its
        // folder, and is made readable by everyone.
        writeRaw(path, "{\"a\":\"1\"}");
        QVERIFY(QFile::setPermissions(
            path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QTest::ignoreMessage(QtWarningMsg, kDevWarning);
        DevFileSecureStorage storage(temp.path());
        await(storage.write(QStringLiteral("b"), QStringLiteral("2")));
        QCOMPARE(modeOf(path), 0600u);
        // The earlier value has to survive the write, and the exact bytes are compared: compact
        // JSON with both keys.
        QCOMPARE(contentOf(path), QByteArray("{\"a\":\"1\",\"b\":\"2\"}"));
    }

    void corruptFileFailsEveryOperationAndStays_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"a\":");
        // An empty file counts as damaged, unlike a missing one, which simply holds no values.
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("list") << QByteArray("[\"a\"]");
        // One value of the wrong type spoils the whole file: even reading "a", which is proper
        // text, has to fail.
        QTest::newRow("non-text value") << QByteArray("{\"a\":\"1\",\"b\":2}");
    }
    void corruptFileFailsEveryOperationAndStays() {
        QFETCH(QByteArray, content);
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("dev_secure_storage.json"));
        writeRaw(path, content);
        QTest::ignoreMessage(QtWarningMsg, kDevWarning);
        DevFileSecureStorage storage(temp.path());
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.read(QStringLiteral("a"))));
        // A write must not start afresh from an empty set when the old content cannot be read, or
        // the other stored values would be lost.
        QVERIFY_THROWS_EXCEPTION(SecureStorageError,
                                 await(storage.write(QStringLiteral("a"), QStringLiteral("x"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.remove(QStringLiteral("a"))));
        QCOMPARE(contentOf(path), content);
    }

    void sealedFileRoundTripsAndUnsealFailuresStop() {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("secure_storage.dat"));
        XorSealedStorage storage(path);
        await(storage.write(QStringLiteral("refresh_token"), QStringLiteral("r-1")));
        await(storage.write(QStringLiteral("install_id"), QStringLiteral("i-2")));
        QVERIFY(contentOf(path).startsWith("sealed:"));
        // The names of the keys are sealed along with the values, so they do not appear on disk.
        QVERIFY(!contentOf(path).contains("refresh_token"));
        // A new object has nothing in memory, so the value has to come from the file through
        // unseal().
        QCOMPARE(await(XorSealedStorage(path).read(QStringLiteral("refresh_token"))),
                 QStringLiteral("r-1"));
        await(storage.remove(QStringLiteral("refresh_token")));
        QCOMPARE(await(storage.read(QStringLiteral("refresh_token"))), std::nullopt);
        QCOMPARE(await(storage.read(QStringLiteral("install_id"))), QStringLiteral("i-2"));

        // Swaps the content under a storage that worked a moment ago. It would parse as JSON, but
        // unseal() rejects it for lack of the prefix, and there is no falling back to reading it
        // as plain text.
        writeRaw(path, "{\"a\":\"1\"}");  // plain JSON that was never sealed
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.read(QStringLiteral("a"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError,
                                 await(storage.write(QStringLiteral("a"), QStringLiteral("x"))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, await(storage.remove(QStringLiteral("a"))));
        QCOMPARE(contentOf(path), QByteArray("{\"a\":\"1\"}"));
    }

    void unwritableFolderFails() {
        QTemporaryDir temp;
        const QString blocker = temp.filePath(QStringLiteral("file"));
        writeRaw(blocker, "x");
        QTest::ignoreMessage(QtWarningMsg, kDevWarning);
        // A folder cannot be created below a plain file. The constructor still succeeds and logs
        // its warning; the error comes with the first write.
        DevFileSecureStorage storage(blocker + QStringLiteral("/inside"));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError,
                                 await(storage.write(QStringLiteral("a"), QStringLiteral("x"))));
    }

    void factoryGivesExactlyTheNamedBackend() {
        QTemporaryDir temp;
        SecureStorageOptions options;
        QCOMPARE(options.serviceName, QStringLiteral("orbelin"));

        options.backend = SecureStorageBackend::developmentFile;
        // The development backend has no default folder: it must be given one.
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, chooseSecureStorage(options));  // no folder
        options.folder = temp.path();
        QTest::ignoreMessage(QtWarningMsg, kDevWarning);
        auto dev = chooseSecureStorage(options);
        QVERIFY(dynamic_cast<DevFileSecureStorage*>(dev.get()));

        options.backend = SecureStorageBackend::dpapiFile;
        // The folder is still set from the step before, so the refusal is about the backend
        // itself, which this platform does not have. No other backend is put in its place.
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, chooseSecureStorage(options));

        options.serviceName = QStringLiteral("orbelin-test");
        // On this platform "system" leads to the same storage class as naming the secret service.
        // The changed service name shows that the options reach the object.
        for (auto backend : {SecureStorageBackend::system, SecureStorageBackend::secretService}) {
            options.backend = backend;
            auto chosen = chooseSecureStorage(options);
            auto* secret = dynamic_cast<SecretServiceStorage*>(chosen.get());
            QVERIFY(secret);
            QCOMPARE(secret->serviceName(), QStringLiteral("orbelin-test"));
        }
    }

    void parsesBackendSetting() {
        QCOMPARE(parseSecureStorageBackend(QStringLiteral("system")), SecureStorageBackend::system);
        QCOMPARE(parseSecureStorageBackend(QStringLiteral("secret-service")),
                 SecureStorageBackend::secretService);
        QCOMPARE(parseSecureStorageBackend(QStringLiteral("dpapi-file")),
                 SecureStorageBackend::dpapiFile);
        QCOMPARE(parseSecureStorageBackend(QStringLiteral("development-file")),
                 SecureStorageBackend::developmentFile);
        // Only the full names are accepted. The parser reports an empty text as unknown too;
        // giving it a meaning is left to secureStorageBackendSetting.
        QCOMPARE(parseSecureStorageBackend(QStringLiteral("file")), std::nullopt);
        QCOMPARE(parseSecureStorageBackend(QString()), std::nullopt);
    }

    void unknownSettingIsAnErrorNotAFallback_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<SecureStorageBackend>>("backend");
        // An unset setting is the one case with a default.
        QTest::newRow("unset") << QString() << std::optional(SecureStorageBackend::system);
        QTest::newRow("development file") << QStringLiteral("development-file")
                                          << std::optional(SecureStorageBackend::developmentFile);
        QTest::newRow("file") << QStringLiteral("file") << std::optional<SecureStorageBackend>();
        // The comparison is case-sensitive: "System" is not "system".
        QTest::newRow("typo") << QStringLiteral("System") << std::optional<SecureStorageBackend>();
    }
    void unknownSettingIsAnErrorNotAFallback() {
        QFETCH(QString, text);
        QFETCH(std::optional<SecureStorageBackend>, backend);
        // An empty optional in the row stands for an expected error.
        if (backend) {
            QCOMPARE(secureStorageBackendSetting(text), *backend);
        } else {
            QVERIFY_THROWS_EXCEPTION(SecureStorageError, secureStorageBackendSetting(text));
        }
    }
};

QTEST_GUILESS_MAIN(TstFileSecureStorage)
#include "tst_file_secure_storage.moc"
