/*
 * Checks on the real file system where the app's folders are, when they are created and which
 * paths count as inside a folder. Apart from the test of the system roots, each case works below
 * its own temporary folder, so the cases share no files. The folder getters create what they
 * return and report failure with FileAccessError, while canonicalPathInside answers with an empty
 * optional. initTestCase sets the process-wide test mode and application name, which the test of
 * the system roots relies on.
 */
#include "core/files/app_folders.h"
#include "core/files/atomic_file.h"
#include "core/files/confined_path.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>

using orbelin::core::AppFolderRoots;
using orbelin::core::AppFolders;
using orbelin::core::canonicalPathInside;
using orbelin::core::FileAccessError;

namespace {

// Gives the permission bits without the file type: a folder with st_mode 040700 gives 0700. A path
// that cannot be read gives 0, which does not match the mode expected below.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

class TstAppFolders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Test mode moves the standard locations away from the user's real ones. The application
        // name becomes part of some of them.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("orbelin-test"));
    }

    // Building the object must leave the disk alone; each folder appears when its getter is
    // called, so the existence checks come after the calls.
    void rootsUnderATemporaryFolder() {
        QTemporaryDir temp;
        const AppFolders folders(AppFolderRoots::under(temp.path()));
        QVERIFY(!QDir(temp.filePath(QStringLiteral("cache"))).exists());  // nothing yet
        QCOMPARE(folders.supportDir(), temp.filePath(QStringLiteral("support")));
        QCOMPARE(folders.cacheDir(), temp.filePath(QStringLiteral("cache")));
        QCOMPARE(folders.temporaryDir(), temp.filePath(QStringLiteral("tmp")));
        QCOMPARE(folders.downloadsDir(), temp.filePath(QStringLiteral("downloads")));
        QCOMPARE(folders.documentsDir(), temp.filePath(QStringLiteral("documents")));
        for (const char* name : {"support", "cache", "tmp", "downloads", "documents"}) {
            QVERIFY(QDir(temp.filePath(QString::fromLatin1(name))).exists());
        }
    }

    void subdirectoriesAreCreatedRecursively_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");  // below the root
        QTest::newRow("chat files") << QStringLiteral("chat_files") << QStringLiteral("chat_files");
        QTest::newRow("nested") << QStringLiteral("a/b/c") << QStringLiteral("a/b/c");
        // The doubled slash, the single dot and the closing slash all drop out of the returned
        // path.
        QTest::newRow("untidy") << QStringLiteral("a//b/./c/") << QStringLiteral("a/b/c");
        // Going up is allowed as long as the result stays below the root: a/../b is just b.
        QTest::newRow("inner dots") << QStringLiteral("a/../b") << QStringLiteral("b");
    }
    void subdirectoriesAreCreatedRecursively() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        const AppFolders folders(AppFolderRoots::under(temp.path()));
        const QString cache = folders.appCacheSubdirectory(name);
        // The same name is used under the cache root and the support root, and each must give a
        // full, tidy path below its own root.
        QCOMPARE(cache, temp.filePath(QStringLiteral("cache/") + expected));
        QVERIFY(QDir(cache).exists());
        QCOMPARE(folders.appCacheSubdirectory(name), cache);  // again: same folder, no error
        const QString support = folders.appSupportSubdirectory(name);
        QCOMPARE(support, temp.filePath(QStringLiteral("support/") + expected));
        QVERIFY(QDir(support).exists());
    }

    void privateSubdirectoryIsOwnerOnly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("existsWide");
        QTest::newRow("new") << QStringLiteral("secrets") << false;
        QTest::newRow("new, nested") << QStringLiteral("a/secrets") << false;
        QTest::newRow("existing 0755") << QStringLiteral("secrets") << true;
    }
    // The folder must end up with mode 0700 whether the call creates it or finds it with a wider
    // mode.
    void privateSubdirectoryIsOwnerOnly() {
        QFETCH(QString, name);
        QFETCH(bool, existsWide);
        QTemporaryDir temp;
        const AppFolders folders(AppFolderRoots::under(temp.path()));
        if (existsWide) {
            const QString shared = folders.appSupportSubdirectory(name);
            // Sets 0755 explicitly, so the starting mode does not depend on the umask of the
            // process.
            QVERIFY(QFile::setPermissions(
                shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        }
        const QString secrets = folders.appSupportPrivateSubdirectory(name);
        QCOMPARE(secrets, temp.filePath(QStringLiteral("support/") + name));
        // For a nested name such as a/secrets this looks at the last folder only, not at a.
        QCOMPARE(modeOf(secrets), 0700u);
        QCOMPARE(folders.appSupportPrivateSubdirectory(name), secrets);  // again: no error
    }

    void refusedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        // A dot would name the root itself and not a folder below it.
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("absolute") << QStringLiteral("/etc/orbelin");
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("escape") << QStringLiteral("../outside");
        // One step down and two up leads to ../outside, although the text starts with a harmless
        // part. The name has to be resolved before it is judged.
        QTest::newRow("hidden escape") << QStringLiteral("a/../../outside");
    }
    void refusedNames() {
        QFETCH(QString, name);
        QTemporaryDir temp;
        const AppFolders folders(AppFolderRoots::under(temp.path()));
        QVERIFY_THROWS_EXCEPTION(FileAccessError, folders.appCacheSubdirectory(name));
        QVERIFY_THROWS_EXCEPTION(FileAccessError, folders.appSupportSubdirectory(name));
        // From the cache or support folder, ../outside would land here. Its absence shows that
        // nothing was created before the name was refused.
        QVERIFY(!QFile::exists(temp.filePath(QStringLiteral("outside"))));
    }

    void folderThatCannotBeCreatedThrows() {
        QTemporaryDir temp;
        // A plain file takes the place of the cache folder. Creating the folder then fails
        // whatever rights the user has, which a test built on permissions could not promise.
        QFile blocker(temp.filePath(QStringLiteral("cache")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const AppFolders folders(AppFolderRoots::under(temp.path()));
        QVERIFY_THROWS_EXCEPTION(FileAccessError, folders.cacheDir());
        // A subfolder needs the cache folder above it, so it fails for the same reason.
        QVERIFY_THROWS_EXCEPTION(FileAccessError,
                                 folders.appCacheSubdirectory(QStringLiteral("x")));

        AppFolderRoots roots = AppFolderRoots::under(temp.path());
        roots.downloads.clear();  // a platform without the folder
        // QDir takes an empty path as the current folder, so a cleared root has to throw and must
        // not be used as a path.
        QVERIFY_THROWS_EXCEPTION(FileAccessError, AppFolders(roots).downloadsDir());
    }

    void canonicalPathInsideAFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("inside");  // below the temporary folder; "" for none
        // Turns the literals into QString, the type of the columns: the stream operator for test
        // data checks the type of each value.
        const auto row = [](const char* name, const char* folder, const char* path,
                            const char* inside) {
            QTest::newRow(name) << QString::fromLatin1(folder) << QString::fromLatin1(path)
                                << QString::fromLatin1(inside);
        };
        row("child", "root", "root/a", "root/a");
        row("grandchild", "root", "root/a/f", "root/a/f");
        // A folder does not count as being inside itself.
        row("the folder itself", "root", "root", "");
        // "root2/a" begins with "root" as text, so a bare prefix comparison would accept it; the
        // match has to end at a separator.
        row("a sibling sharing the prefix", "root", "root2/a", "");
        // Refused even though it would resolve to root/a, which exists: a path with a parent part
        // is not accepted at all.
        row("a parent part", "root", "root/a/../a", "");
        row("a link out", "root", "root/out", "");
        // A link is judged by its target, and the target's path is returned: root/in gives root/a.
        // The link in the row above leads to outside and gives none.
        row("a link to a child", "root", "root/in", "root/a");
        row("missing", "root", "root/missing", "");
        // The folder is resolved too, so rootLink and root are the same place and the result is
        // written with root.
        row("the folder through a link", "rootLink", "root/a", "root/a");
        row("missing folder", "none", "root/a", "");
    }
    void canonicalPathInsideAFolder() {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(QString, inside);
        QTemporaryDir temp;
        // The temporary folder may itself be reached through a link. Its canonical path is used as
        // the base, since the results are canonical and are compared as text.
        const QDir base(QFileInfo(temp.path()).canonicalFilePath());
        for (const char* made : {"root/a", "root2/a", "outside"}) {
            QVERIFY(QDir().mkpath(base.filePath(QString::fromLatin1(made))));
        }
        orbelin::core::writeFileAtomically(base.filePath(QStringLiteral("root/a/f")), "f");
        // QFile::link takes the existing target first and the name of the new link second.
        QVERIFY(QFile::link(base.filePath(QStringLiteral("outside")),
                            base.filePath(QStringLiteral("root/out"))));
        QVERIFY(QFile::link(base.filePath(QStringLiteral("root/a")),
                            base.filePath(QStringLiteral("root/in"))));
        QVERIFY(QFile::link(base.filePath(QStringLiteral("root")),
                            base.filePath(QStringLiteral("rootLink"))));
        const std::optional<QString> got =
            canonicalPathInside(base.filePath(folder), base.filePath(path));
        // No result and an empty string are treated as equal here. The empty case is kept apart
        // because base.filePath of an empty name would still give a path.
        QCOMPARE(got.value_or(QString()), inside.isEmpty() ? QString() : base.filePath(inside));
    }

    void systemRootsComeFromTheStandardPaths() {
        const AppFolderRoots roots = AppFolderRoots::system();
        QCOMPARE(roots.support, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QCOMPARE(roots.cache, QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
        QCOMPARE(roots.temporary, QStandardPaths::writableLocation(QStandardPaths::TempLocation));
        // Only these two carry the application name; the temporary location is the system's
        // general one.
        QVERIFY(roots.support.contains(QStringLiteral("orbelin-test")));
        QVERIFY(roots.cache.contains(QStringLiteral("orbelin-test")));
    }
};

QTEST_GUILESS_MAIN(TstAppFolders)
#include "tst_app_folders.moc"
