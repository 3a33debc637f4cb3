/*
 * Runs the preferences store against real files in temporary folders, covering the saved format,
 * reloading, failed writes and change signals. A setter or remove changes memory and emits changed
 * at once; the task it returns ends when the write is done, or throws if it failed. The tests
 * therefore compare the getters with the raw bytes on disk or with a second store loaded from the
 * same path.
 */
#include "core/files/preferences.h"

#include "support/async_test.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

using orbelin::core::Preferences;
using orbelin::core::PreferencesError;
using orbelin::test::await;

namespace {

QByteArray contentOf(const QString& path) {
    // A missing or unreadable file gives the same empty result as an empty one, so only a
    // comparison with non-empty bytes also proves that the file exists.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. A failed
    // stat gives 0, which cannot pass for 0600.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void writeRaw(const QString& path, const QByteArray& data) {
    // The file is flushed and closed when this object goes out of scope, so callers can load the
    // path right after the call.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Caps the size of files this process may write, so the next write fails with EFBIG
// even for root, which ignores permissions.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Must come before the limit is lowered: by default SIGXFSZ ends the process, and only
        // when it is ignored does the write return an error.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit drops. The hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Undone in reverse order, so the default signal action never meets the low limit.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace

class TstPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripAcrossReload() {
        QTemporaryDir temp;
        // The "nested" folder does not exist yet, so the first write has to create it.
        const QString path = temp.filePath(QStringLiteral("nested/prefs.json"));
        {
            auto prefs = Preferences::load(path);
            QVERIFY(prefs->keys().isEmpty());
            QVERIFY(!QFile::exists(path));  // loading alone writes nothing
            await(prefs->setString(QStringLiteral("auth.me"), QStringLiteral("{\"id\":7} ✓")));
            await(prefs->setBool(QStringLiteral("auth.cleanupPending"), true));
            // This is 2^53 + 1, the first positive integer a double cannot hold. Passing through a
            // double would turn it into 9007199254740992.
            await(prefs->setInt(QStringLiteral("big"), 9007199254740993));
            await(prefs->setInt(QStringLiteral("gone"), 1));
            await(prefs->remove(QStringLiteral("gone")));
        }
        // Pins the exact format: compact, keys in the order they were first set, non-ASCII text
        // unescaped, and the JSON inside "auth.me" kept as a plain string.
        QCOMPARE(contentOf(path),
                 QByteArray("{\"auth.me\":\"{\\\"id\\\":7} ✓\",\"auth.cleanupPending\":true,"
                            "\"big\":9007199254740993}"));
        QCOMPARE(modeOf(path), 0600u);  // holds the cached account's e-mail and phone
        auto prefs = Preferences::load(path);
        // The order comes from the file. Sorted keys would put "auth.cleanupPending" first.
        QCOMPARE(prefs->keys(),
                 (QStringList{QStringLiteral("auth.me"), QStringLiteral("auth.cleanupPending"),
                              QStringLiteral("big")}));
        QCOMPARE(prefs->getString(QStringLiteral("auth.me")), QStringLiteral("{\"id\":7} ✓"));
        QCOMPARE(prefs->getBool(QStringLiteral("auth.cleanupPending")), true);
        QCOMPARE(prefs->getInt(QStringLiteral("big")), std::int64_t(9007199254740993));
        QVERIFY(!prefs->contains(QStringLiteral("gone")));
    }

    void widerModeOfAnExistingFileIsNarrowedAtLoad() {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("prefs.json"));
        writeRaw(path, "{\"auth.me\":\"x\"}");
        // The file starts as 0644, and loading alone must bring it to 0600, without waiting for a
        // write.
        QVERIFY(QFile::setPermissions(
            path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        auto prefs = Preferences::load(path);
        QCOMPARE(modeOf(path), 0600u);
        QCOMPARE(prefs->getString(QStringLiteral("auth.me")), QStringLiteral("x"));
    }

    void typedGettersAndForeignValues() {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("prefs.json"));
        writeRaw(path, R"({"list":[1,2],"real":1.5,"text":"t","flag":false,"n":-3})");
        auto prefs = Preferences::load(path);
        // A getter of another type answers nullopt and never converts: 1.5 does not become 1, and
        // a stored false stays distinct from no value.
        QCOMPARE(prefs->getString(QStringLiteral("flag")), std::nullopt);
        QCOMPARE(prefs->getBool(QStringLiteral("text")), std::nullopt);
        QCOMPARE(prefs->getInt(QStringLiteral("real")), std::nullopt);
        QCOMPARE(prefs->getInt(QStringLiteral("n")), std::int64_t(-3));
        QCOMPARE(prefs->getBool(QStringLiteral("flag")), false);
        QVERIFY(prefs->contains(QStringLiteral("list")));
        // Values this store did not write survive its writes.
        await(prefs->setString(QStringLiteral("text"), QStringLiteral("u")));
        // "text" changes in its old place, so the key order stays the same.
        QCOMPARE(contentOf(path),
                 QByteArray(R"({"list":[1,2],"real":1.5,"text":"u","flag":false,"n":-3})"));
    }

    void unreadableFileThrows_data() {
        QTest::addColumn<QByteArray>("content");
        // Broken JSON, an empty file and valid JSON whose root is not an object are all errors.
        // Only a missing file counts as an empty store.
        QTest::newRow("not json") << QByteArray("{\"a\":");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("list") << QByteArray("[1]");
        QTest::newRow("text") << QByteArray("\"a\"");
    }
    void unreadableFileThrows() {
        QFETCH(QByteArray, content);
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("prefs.json"));
        writeRaw(path, content);
        QVERIFY_THROWS_EXCEPTION(PreferencesError, Preferences::load(path));
        // A refused file must stay byte for byte as it was, so its content is not lost.
        QCOMPARE(contentOf(path), content);
    }

    void folderInPlaceOfTheFileThrows() {
        QTemporaryDir temp;
        QVERIFY_THROWS_EXCEPTION(PreferencesError, Preferences::load(temp.path()));
    }

    void failedWriteKeepsTheOldFileAndTheNewValueInMemory() {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("prefs.json"));
        auto prefs = Preferences::load(path);
        await(prefs->setString(QStringLiteral("a"), QStringLiteral("old")));
        const QByteArray before = contentOf(path);
        {
            // Eight bytes cannot hold the 64-character value, so the write must fail. The limit
            // covers the whole process, so the block ends before anything else is written.
            FileSizeLimit limit(8);
            QVERIFY_THROWS_EXCEPTION(
                PreferencesError,
                await(prefs->setString(QStringLiteral("a"), QString(64, QLatin1Char('n')))));
        }
        QCOMPARE(contentOf(path), before);
        QCOMPARE(prefs->getString(QStringLiteral("a")), QString(64, QLatin1Char('n')));
        // The failed attempt must not leave a partial or temporary file beside the real one.
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("prefs.json")});

        // The next write carries the value that did not reach the disk.
        await(prefs->setBool(QStringLiteral("b"), true));
        QCOMPARE(Preferences::load(path)->getString(QStringLiteral("a")),
                 QString(64, QLatin1Char('n')));
    }

    void writesReachTheDiskInOrder() {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("prefs.json"));
        auto prefs = Preferences::load(path);
        std::vector<QCoro::Task<void>> writes;
        for (int i = 1; i <= 40; ++i) {
            writes.push_back(prefs->setInt(QStringLiteral("n"), i));
            writes.push_back(
                prefs->setString(QStringLiteral("s%1").arg(i % 3), QString::number(i)));
        }
        writes.push_back(prefs->remove(QStringLiteral("s0")));
        // Reads see every write at once.
        QCOMPARE(prefs->getInt(QStringLiteral("n")), std::int64_t(40));
        QVERIFY(!prefs->contains(QStringLiteral("s0")));
        for (auto& write : writes) {
            await(std::move(write));
        }
        // The last i with remainder 1 is 40 and with remainder 2 is 38. "s0" last held 39 and was
        // then removed. A write out of order would leave an older number here.
        QCOMPARE(contentOf(path), QByteArray(R"({"n":40,"s1":"40","s2":"38"})"));
    }

    void destructionFlushesStartedWrites() {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("prefs.json"));
        {
            auto prefs = Preferences::load(path);
            // The task is never awaited and is destroyed before the store, so the store's
            // destructor alone has to get the value to disk.
            auto ignored = prefs->setString(QStringLiteral("k"), QStringLiteral("v"));
        }
        QCOMPARE(Preferences::load(path)->getString(QStringLiteral("k")), QStringLiteral("v"));
    }

    void changedSignalsEachChangeOnce_data() {
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("file") << true;
        QTest::newRow("in memory") << false;
    }
    void changedSignalsEachChangeOnce() {
        QFETCH(bool, onDisk);
        QTemporaryDir temp;
        auto prefs = onDisk ? Preferences::load(temp.filePath(QStringLiteral("p.json")))
                            : Preferences::inMemory();
        QStringList seen;
        std::optional<QString> valueSeen;
        connect(prefs.get(), &Preferences::changed, this, [&](const QString& key) {
            seen.append(key);
            // Reading inside the handler shows that the new value is already in place when the
            // signal arrives.
            valueSeen = prefs->getString(key);
        });
        auto first = prefs->setString(QStringLiteral("a"), QStringLiteral("1"));
        QCOMPARE(seen, QStringList{QStringLiteral("a")});  // at once, before the disk
        QCOMPARE(valueSeen, QStringLiteral("1"));
        await(std::move(first));
        // Setting an equal value or removing an absent key changes nothing, so neither may signal.
        await(prefs->setString(QStringLiteral("a"), QStringLiteral("1")));  // same value
        await(prefs->remove(QStringLiteral("absent")));
        QCOMPARE(seen.size(), 1);
        await(prefs->setBool(QStringLiteral("a"), true));  // same key, other type
        await(prefs->remove(QStringLiteral("a")));
        // Three changes in all: the text "1", the bool that replaces it, and the removal.
        QCOMPARE(seen, QStringList(3, QStringLiteral("a")));
        QVERIFY(prefs->keys().isEmpty());
        if (!onDisk) {
            QVERIFY(QDir(temp.path()).isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TstPreferences)
#include "tst_preferences.moc"
