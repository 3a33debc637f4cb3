/*
 * Checks how chat media is pruned by age and total size, how named media folders are forgotten and
 * how temporary files are deleted. Each direct subfolder of the root stands or falls as a whole,
 * whatever files it holds. The tests lay out sparse files with ages counted from a virtual clock,
 * run one operation and look at what is left. The root is emptied before each test, but the rest
 * of dir_ is shared, so files and folders placed beside the root need names of their own.
 */
#include "core/base/clock.h"
#include "core/files/atomic_file.h"
#include "media/chat_files.h"
#include "platform/adapters/temporary_files.h"
#include "support/async_test.h"
#include "support/debug_lines.h"

#include <atomic>

#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::platform;
using orbelin::core::FileAccessError;
using orbelin::core::writeFileAtomically;
using orbelin::media::forgetChatFiles;
using orbelin::media::kChatFilesMaxBytes;
using orbelin::media::pruneChatFiles;
using orbelin::media::safePathSegment;
using namespace std::chrono_literals;
using orbelin::test::await;

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// Makes a file that not even root can delete (the immutable attribute), as a file held open
// is on Windows; false where the file system or the user cannot.
bool makeUndeletable(const QString& path, bool undeletable = true) {
    // execute returns the exit code, or a negative value when the program cannot be started, so a
    // system without chattr also gives false.
    return QProcess::execute(QStringLiteral("chattr"),
                             {undeletable ? QStringLiteral("+i") : QStringLiteral("-i"), path}) ==
           0;
}

}  // namespace

class TestChatFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // makeFile and pruneChatFiles must use this same clock, or the ages would not mean what the
    // tests say.
    core::VirtualClock clock_;

    QString root() const { return dir_.filePath(QStringLiteral("chat_files")); }
    // Creates the root whenever it is asked for. The path is captured by value, so the returned
    // function does not depend on this object.
    DirectoryFunction folder() const {
        const QString path = root();
        return [path] {
            QDir().mkpath(path);
            return path;
        };
    }

    // A sparse file of `size` bytes last modified `age` before the clock's now.
    void makeFile(const QString& relative, std::int64_t size, std::chrono::milliseconds age) {
        const QString path = QDir(root()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
        // Set after resize, which would otherwise renew the modification time. An age of 1h puts
        // the time 3,600,000 ms before the clock's now.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(clock_.now().millis() - age.count());
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    bool exists(const QString& relative) const {
        return QFileInfo::exists(QDir(root()).filePath(relative));
    }

private Q_SLOTS:
    void init() {
        // Also succeeds when the root does not exist yet, as before the first test.
        QVERIFY(QDir(root()).removeRecursively());
        QVERIFY(QDir().mkpath(root()));
    }

    void safeSegments_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("segment");
        QTest::newRow("kept") << QStringLiteral("Ab9_-z") << QStringLiteral("Ab9_-z");
        QTest::newRow("separators") << QStringLiteral("a/b:c") << QStringLiteral("a_b_c");
        // Dots are replaced too, so an id can never name the parent folder.
        QTest::newRow("parent") << QStringLiteral("..") << QStringLiteral("__");
        QTest::newRow("backslash and space") << QStringLiteral("a\\b c") << QStringLiteral("a_b_c");
        // An empty segment would name the root itself, so it becomes one underscore.
        QTest::newRow("empty") << QString() << QStringLiteral("_");
        // Two characters, one of them a surrogate pair, make three UTF-16 units but only two
        // underscores: replacement goes by whole character.
        QTest::newRow("non-ASCII")
            << QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80") << QStringLiteral("__");
    }

    void safeSegments() {
        QFETCH(QString, id);
        QFETCH(QString, segment);
        QCOMPARE(safePathSegment(id), segment);
    }

    void pruneByAge() {
        // The age limit lies between 29 and 31 days. One recent file keeps its whole folder, so
        // the year-old file under "recent/sub" survives, while a folder without files goes.
        makeFile(QStringLiteral("old/a.jpg"), 10, 31 * 24h);
        makeFile(QStringLiteral("recent/new.jpg"), 10, 29 * 24h);
        makeFile(QStringLiteral("recent/sub/ancient.jpg"), 10, 365 * 24h);
        QVERIFY(QDir().mkpath(QDir(root()).filePath(QStringLiteral("empty"))));
        makeFile(QStringLiteral("loose.bin"), 10, 365 * 24h);  // not a media folder
        await(pruneChatFiles(folder(), clock_));
        QVERIFY(!exists(QStringLiteral("old")));
        QVERIFY(!exists(QStringLiteral("empty")));
        QVERIFY(exists(QStringLiteral("recent/new.jpg")));
        QVERIFY(exists(QStringLiteral("recent/sub/ancient.jpg")));
        QVERIFY(exists(QStringLiteral("loose.bin")));
    }

    void pruneBySize() {
        // The three come to 600 MiB, which is over the limit. The oldest folder goes first, and
        // pruning stops once the remaining 300 MiB fit.
        makeFile(QStringLiteral("a/f"), 300 * kMiB, 3h);
        makeFile(QStringLiteral("b/f"), 200 * kMiB, 2h);
        makeFile(QStringLiteral("c/f"), 100 * kMiB, 1h);
        await(pruneChatFiles(folder(), clock_));
        QVERIFY(!exists(QStringLiteral("a")));
        QVERIFY(exists(QStringLiteral("b/f")));
        QVERIFY(exists(QStringLiteral("c/f")));
    }

    void exactlyTheLimitIsKept() {
        makeFile(QStringLiteral("a/f"), kChatFilesMaxBytes / 2, 2h);
        // The two files in b add up to the other half: half less 10, plus 10. The total then
        // stands at the limit, and only more than the limit may cost a folder.
        makeFile(QStringLiteral("b/f"), kChatFilesMaxBytes / 2 - 10, 1h);
        makeFile(QStringLiteral("b/g"), 10, 1h);
        await(pruneChatFiles(folder(), clock_));
        QVERIFY(exists(QStringLiteral("a/f")));
        QVERIFY(exists(QStringLiteral("b/g")));
    }

    // A folder that cannot be deleted is skipped and its size still counts; pruning goes on.
    void undeletableFoldersAreSkipped() {
        // "stuckOld" is past the age limit and "stuckRecent" is only the oldest of the rest, so
        // the refusals cover deletion by age as well as by size.
        makeFile(QStringLiteral("stuckOld/f"), 300 * kMiB, 31 * 24h);
        makeFile(QStringLiteral("stuckRecent/f"), 100 * kMiB, 5h);
        makeFile(QStringLiteral("a/f"), 100 * kMiB, 4h);
        makeFile(QStringLiteral("b/f"), 100 * kMiB, 3h);
        makeFile(QStringLiteral("c/f"), 50 * kMiB, 1h);
        const QStringList stuck{QDir(root()).filePath(QStringLiteral("stuckOld/f")),
                                QDir(root()).filePath(QStringLiteral("stuckRecent/f"))};
        // Set up before any file is made immutable, so a skip or a failed check still clears the
        // attribute. Otherwise neither init nor the temporary folder could delete these files.
        const auto release = qScopeGuard([&stuck] {
            for (const QString& path : stuck) {
                makeUndeletable(path, false);
            }
        });
        for (const QString& path : stuck) {
            if (!makeUndeletable(path)) {
                QSKIP("no immutable files here");
            }
        }
        const test::EnableDebugLines lines("orbelin.media");
        // Each call expects one message, and the test fails if it does not come: one for each
        // stuck folder.
        QTest::ignoreMessage(QtDebugMsg, "chat media folder not pruned (FileAccessError)");
        QTest::ignoreMessage(QtDebugMsg, "chat media folder not pruned (FileAccessError)");
        await(pruneChatFiles(folder(), clock_));
        // 650 MiB in all, 400 of it stuck: a and b go, c fits in what is left.
        QVERIFY(exists(QStringLiteral("stuckOld/f")));
        QVERIFY(exists(QStringLiteral("stuckRecent/f")));
        // Without a 550 MiB remain, which is still too much; without b it is 450, and c can stay.
        QVERIFY(!exists(QStringLiteral("a")));
        QVERIFY(!exists(QStringLiteral("b")));
        QVERIFY(exists(QStringLiteral("c/f")));
    }

    void unreadableFolderStopsPruning() {
        if (::geteuid() == 0) {
            QSKIP("root reads every folder");
        }
        makeFile(QStringLiteral("locked/inner/f"), 10, 1h);
        makeFile(QStringLiteral("old/f"), 10, 40 * 24h);
        const QString locked = QDir(root()).filePath(QStringLiteral("locked/inner"));
        // Without permissions "inner" cannot be listed, so the size and age of "locked" cannot be
        // found out.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        // Gives the owner access again on every way out, so that the folder can be cleaned up.
        const auto release = qScopeGuard([&locked] {
            QFile::setPermissions(
                locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        const test::EnableDebugLines lines("orbelin.media");
        // This message speaks of the files, not of one folder: a listing error ends the whole run,
        // while a failed deletion only skips its folder.
        QTest::ignoreMessage(QtDebugMsg, "chat files not pruned (FileAccessError)");
        await(pruneChatFiles(folder(), clock_));
        QVERIFY(exists(QStringLiteral("old/f")));  // "locked" is listed first: nothing more ran
    }

    void pruneDoesNotFollowLinks() {
        const QString outside = dir_.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        const QString precious = QDir(outside).filePath(QStringLiteral("precious"));
        writeFileAtomically(precious, "keep");
        QFile old(precious);
        // The time can only be set on an open file, and Append keeps the content.
        QVERIFY(old.open(QIODevice::Append));
        QVERIFY(
            old.setFileTime(QDateTime::fromMSecsSinceEpoch(0), QFileDevice::FileModificationTime));
        old.close();
        QVERIFY(QFile::link(outside, QDir(root()).filePath(QStringLiteral("linked"))));
        await(pruneChatFiles(folder(), clock_));
        // Only the target is checked. Whether the link itself survives is left open here.
        QVERIFY(QFile::exists(precious));
    }

    void pruneNeverThrows() {
        const test::EnableDebugLines lines("orbelin.media");
        QTest::ignoreMessage(QtDebugMsg, "chat files not pruned (FileAccessError)");
        await(pruneChatFiles([]() -> QString { throw FileAccessError("no folder"); }, clock_));
        // A missing folder is not an error: nothing is logged.
        static std::atomic<int> mediaLines{0};
        // A message handler is a plain function pointer, so the lambda can capture nothing and the
        // counter has to be static. It is atomic because messages may come from other threads.
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString&) {
                if (qstrcmp(context.category, "orbelin.media") == 0) {
                    ++mediaLines;
                }
            });
        const QString missing = dir_.filePath(QStringLiteral("missing"));
        // Unlike folder(), this function returns the path without creating it, and pruning must
        // not create it either.
        await(pruneChatFiles([missing] { return missing; }, clock_));
        // Put back before the checks, since a failing QCOMPARE returns at once and would leave the
        // counting handler installed.
        qInstallMessageHandler(previous);
        QCOMPARE(mediaLines.load(), 0);
        QVERIFY(!QFileInfo::exists(missing));
    }

    void forgetDeletesOnlyTheNamedFolders() {
        makeFile(QStringLiteral("a_b_c/photo.jpg"), 5, 1h);
        makeFile(QStringLiteral("other/photo.jpg"), 5, 1h);
        makeFile(QStringLiteral("__/x"), 5, 1h);
        // This is where "../other" would lead if the name were used as it stands.
        const QString sibling = dir_.filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(sibling));
        // Names go through the same replacement as safePathSegment: "a/b:c" means "a_b_c" and ".."
        // means "__", while "../other" becomes "___other", which matches neither folder called
        // "other".
        await(forgetChatFiles(folder(), {QStringLiteral("a/b:c"), QStringLiteral("missing"),
                                         QStringLiteral("../other"), QStringLiteral("..")}));
        QVERIFY(!exists(QStringLiteral("a_b_c")));
        QVERIFY(!exists(QStringLiteral("__")));
        QVERIFY(exists(QStringLiteral("other/photo.jpg")));
        QVERIFY(QFileInfo(sibling).isDir());
    }

    void forgetRemovesALinkNotItsTarget() {
        const QString outside = dir_.filePath(QStringLiteral("target"));
        // The target folder is not made beforehand; writeFileAtomically has to create it.
        writeFileAtomically(QDir(outside).filePath(QStringLiteral("precious")), "keep");
        QVERIFY(QFile::link(outside, QDir(root()).filePath(QStringLiteral("m1"))));
        await(forgetChatFiles(folder(), {QStringLiteral("m1")}));
        // exists() would follow the link, so isSymLink is what tells whether the link itself is
        // gone.
        QVERIFY(!QFileInfo(QDir(root()).filePath(QStringLiteral("m1"))).isSymLink());
        QVERIFY(QFile::exists(QDir(outside).filePath(QStringLiteral("precious"))));
    }

    void forgetNeverThrows() {
        // Returning normally is the whole check, since await would pass on an exception from the
        // task.
        await(forgetChatFiles([]() -> QString { throw FileAccessError("no folder"); },
                              {QStringLiteral("m1")}));
    }

    void temporaryFilesContinueAfterAFailure() {
        const QString a = dir_.filePath(QStringLiteral("a.jpg"));
        const QString b = dir_.filePath(QStringLiteral("b.jpg"));
        writeFileAtomically(a, "a");
        writeFileAtomically(b, "b");
        // The missing file comes first, so its failure happens before the two real deletions.
        await(deleteTemporaryFiles({dir_.filePath(QStringLiteral("gone.jpg")), a, b}));
        QVERIFY(!QFile::exists(a));
        QVERIFY(!QFile::exists(b));

        QStringList seen;
        // Because of the co_return this is a coroutine, so the exception arrives through the task
        // when it is awaited. The path is taken by value and lives in the coroutine's own frame.
        FileDeleter failingFirst = [&seen](QString path) -> QCoro::Task<void> {
            seen.append(path);
            if (seen.size() == 1) {
                throw FileAccessError("refused");
            }
            co_return;
        };
        await(deleteTemporaryFiles({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                                   failingFirst));
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    }

    void deleteFileQuietlyDeletesOnlyFiles() {
        const QString folderPath = dir_.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folderPath));
        // Despite its name this function throws, for a folder as well as for a missing file.
        // Carrying on after a failure is the work of deleteTemporaryFiles.
        QVERIFY_THROWS_EXCEPTION(FileAccessError, await(deleteFileQuietly(folderPath)));
        QVERIFY(QFileInfo(folderPath).isDir());
        QVERIFY_THROWS_EXCEPTION(FileAccessError,
                                 await(deleteFileQuietly(dir_.filePath(QStringLiteral("none")))));
    }
};

QTEST_GUILESS_MAIN(TestChatFiles)
#include "tst_chat_files.moc"
