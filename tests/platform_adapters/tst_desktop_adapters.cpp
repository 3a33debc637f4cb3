/*
 * Checks the desktop variants of the platform adapters against real files in temporary folders and
 * a scripted set of file dialogs. What the desktop lacks, such as a camera or push messages, has
 * to answer with nothing, while picking, opening and saving follow rules on names and limits.
 * Asynchronous calls are driven through await, which hands back the result or lets the exception
 * out. The tests build the folders and fakes they need themselves, so the slots share no state and
 * do not depend on their order.
 */
#include "core/files/atomic_file.h"
#include "fake_file_dialogs.h"
#include "platform/adapters/app_folder_functions.h"
#include "platform/adapters/attachment_preparer.h"
#include "platform/adapters/chat_media_picker.h"
#include "platform/adapters/desktop_open_file.h"
#include "platform/adapters/device_capabilities.h"
#include "platform/adapters/downloads_saver.h"
#include "platform/adapters/image_compressor.h"
#include "platform/adapters/image_preparer.h"
#include "platform/adapters/post_media_picker.h"
#include "platform/adapters/push_platform.h"
#include "platform/adapters/video_compressor.h"
#include "support/async_test.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::platform;
using orbelin::core::AppFolderRoots;
using orbelin::core::AppFolders;
using orbelin::core::FileAccessError;
using orbelin::test::await;

namespace {

// Makes the parent folders first, because QFile does not create them. The file is closed when it
// goes out of scope, so the bytes are on disk when this returns. A failed QVERIFY marks the test
// as failed but by default leaves just this helper, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives empty bytes both for a file that cannot be opened and for an empty one, so compare the
// result with non-empty content.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs a slot once for each row that its _data slot adds, or once if it has none. QFETCH
// finds a column by name, so the names and types in addColumn and QFETCH must agree.
class TestDesktopAdapters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capabilities() {
        // A default-constructed value has these four capabilities on, so desktop() has to switch
        // each of them off explicitly.
        const DeviceCapabilities defaults;
        QVERIFY(defaults.camera && defaults.contacts && defaults.videoCapture && defaults.location);
        const DeviceCapabilities desktop = DeviceCapabilities::desktop();
        QVERIFY(!desktop.camera && !desktop.contacts && !desktop.videoCapture && !desktop.location);
    }

    void pushPlatformIsInert() {
        DesktopPushPlatform push;
        // The spies are connected before the first call, so a signal sent during any of the calls
        // below would be counted.
        QSignalSpy messages(&push, &PushPlatform::foregroundMessage);
        QSignalSpy tokens(&push, &PushPlatform::tokenRefreshed);
        QCOMPARE(await(push.authorizationStatus()), PushAuthorization::denied);
        QVERIFY(!await(push.initialMessage()));
        QVERIFY(!await(push.token()));
        // Kept in a variable so that readiness can be asked before await takes the result over.
        auto clearing = push.clearNotifications();
        QVERIFY(clearing.isReady());  // completes at once
        await(std::move(clearing));
        QCOMPARE(messages.count(), 0);
        QCOMPARE(tokens.count(), 0);
    }

    void videoToolsGiveNothing() {
        DesktopVideoTools tools;
        // No compression has been started here: cancel() must still complete, or the await would
        // not come back normally.
        await(tools.cancel());
        QVERIFY(!await(tools.compress(QStringLiteral("/any/video.mp4"))));
    }

    void folderFunctions() {
        QTemporaryDir base;
        const AppFolders folders(AppFolderRoots::under(base.path()));
        const QDir root(base.path());

        // The first call binds the folders and returns a function; the second call runs it and
        // gives the path.
        QCOMPARE(desktopChatFilesDir(folders)(), root.filePath(QStringLiteral("cache/chat_files")));
        QCOMPARE(desktopPostVideosDir(folders)(),
                 root.filePath(QStringLiteral("cache/post_videos")));
        // The two calls above must leave real folders behind, not just name them.
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("cache/chat_files"))).isDir());
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("cache/post_videos"))).isDir());
        // The desktop lists no folder of picked files, while the default variant further down
        // lists the temporary folder.
        QVERIFY(desktopPickedFilesDirs()().isEmpty());

        // The outbox is made again on every call, parents included.
        const DirectoryFunction outbox = chatOutboxDir(folders);
        const QString outboxPath = root.filePath(QStringLiteral("support/chat_outbox"));
        QCOMPARE(outbox(), outboxPath);
        // Removing the parent as well means the next call has two levels to make. The same
        // function object is called again, so one that made the folder just on its first call
        // would fail the isDir check.
        QVERIFY(QDir(root.filePath(QStringLiteral("support"))).removeRecursively());
        QCOMPARE(outbox(), outboxPath);
        QVERIFY(QFileInfo(outboxPath).isDir());

        // The phone build keeps them under the temporary folder.
        QCOMPARE(defaultChatFilesDir(folders)(), root.filePath(QStringLiteral("tmp/chat_files")));
        QCOMPARE(defaultPostVideosDir(folders)(), root.filePath(QStringLiteral("tmp/post_videos")));
        QCOMPARE(defaultPickedFilesDirs(folders)(),
                 QStringList{root.filePath(QStringLiteral("tmp"))});

        QCOMPARE(desktopDownloadsDir(folders)(), root.filePath(QStringLiteral("downloads")));
        // With the downloads root left empty, the function falls back to the documents folder
        // under the same base.
        AppFolderRoots noDownloads = AppFolderRoots::under(base.path());
        noDownloads.downloads.clear();
        QCOMPARE(desktopDownloadsDir(AppFolders(noDownloads))(),
                 root.filePath(QStringLiteral("documents")));
    }

    void folderFunctionFailsWhenFolderCannotBeMade() {
        QTemporaryDir base;
        // A plain file takes the name "cache", so cache/chat_files cannot be made below it. Unlike
        // a folder without write permission, this also fails for a privileged user.
        writeFile(QDir(base.path()).filePath(QStringLiteral("cache")), "not a folder");
        const AppFolders folders(AppFolderRoots::under(base.path()));
        // The macro covers both building the function and running it, so the test does not tell
        // which of the two throws.
        QVERIFY_THROWS_EXCEPTION(FileAccessError, desktopChatFilesDir(folders)());
    }

    void galleryDropsVideos_data() {
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("kept");
        const QString a = QStringLiteral("/p/a.png");
        const QString b = QStringLiteral("/p/b.PNG");
        // The extension is compared without regard to case: clip.MOV is dropped, b.PNG stays, and
        // the kept paths keep their order and spelling.
        QTest::newRow("videos of any case")
            << QStringList{a, QStringLiteral("/p/clip.MOV"), b} << 10 << QStringList{a, b};
        QTest::newRow("every video extension")
            << QStringList{QStringLiteral("1.mp4"),  QStringLiteral("2.m4v"),
                           QStringLiteral("3.3gp"),  QStringLiteral("4.mkv"),
                           QStringLiteral("5.webm"), QStringLiteral("6.avi"),
                           QStringLiteral("7.mov"),  a}
            << 10 << QStringList{a};
        // A video extension in a folder name does not count, a leading dot starts a name rather
        // than an extension, and a name without a dot has no extension. All three paths therefore
        // stay.
        QTest::newRow("only the name's extension counts")
            << QStringList{QStringLiteral("/v.mp4/x.jpg"), QStringLiteral("/p/.mp4"),
                           QStringLiteral("/p/mp4")}
            << 10
            << QStringList{QStringLiteral("/v.mp4/x.jpg"), QStringLiteral("/p/.mp4"),
                           QStringLiteral("/p/mp4")};
        // Paths 0 to 11 with a limit of 10: numbers 0 to 9 are kept, and 10 and 11 are dropped
        // from the end.
        QStringList twelve;
        for (int i = 0; i < 12; ++i) {
            twelve.append(QStringLiteral("/p/%1.jpg").arg(i));
        }
        QTest::newRow("first ones up to the limit") << twelve << 10 << twelve.first(10);
        // Videos are filtered before the limit is applied. With a limit of 1, v.mp4 is dropped and
        // a.png takes the place; cutting to one path first would leave nothing.
        QTest::newRow("videos do not use up the limit")
            << QStringList{QStringLiteral("v.mp4"), a, b} << 1 << QStringList{a};
        QTest::newRow("no room") << QStringList{a} << 0 << QStringList{};
    }

    void galleryDropsVideos() {
        QFETCH(QStringList, picked);
        QFETCH(int, limit);
        QFETCH(QStringList, kept);
        test::FakeFileDialogs dialogs;
        dialogs.imagePaths = picked;
        DesktopMediaPicker picker(dialogs);
        const std::vector<PickedMedia> media = await(picker.pickGallery(limit));
        QStringList paths;
        for (const PickedMedia& item : media) {
            // An item of another kind would mean that a video came through as one, so the kind is
            // checked before the path is compared.
            QVERIFY(std::holds_alternative<PickedImage>(item));
            paths.append(pickedPath(item));
        }
        QCOMPARE(paths, kept);
    }

    void desktopPickersHaveNoCamera() {
        test::FakeFileDialogs dialogs;
        // The file is set before the camera calls, so a picker that fell back to a file dialog
        // would have something to return.
        dialogs.file = PickedFile{QStringLiteral("/p/clip.mp4"), QStringLiteral("clip.mp4")};
        DesktopMediaPicker chat(dialogs);
        QVERIFY(!await(chat.takePhoto()));
        QVERIFY(!await(chat.recordVideo()));
        // The camera calls must not open a dialog in place of the camera. The count is read here,
        // before pickFile goes to the dialogs.
        QCOMPARE(dialogs.opened, 0);
        // A video still goes as a document.
        const std::optional<PickedFile> file = await(chat.pickFile());
        QVERIFY(file);
        QCOMPARE(file->path, QStringLiteral("/p/clip.mp4"));
        QCOMPARE(file->name, QStringLiteral("clip.mp4"));

        DesktopPostMediaPicker post(dialogs);
        QVERIFY(!await(post.takePhoto()));
        // Set after the picker was built, and the picker still sees it: it uses these dialogs, not
        // a copy of their state. Photos for a post are cut to the limit but not filtered by
        // extension, so b.mov stays, unlike in pickGallery.
        dialogs.imagePaths = {QStringLiteral("a.jpg"), QStringLiteral("b.mov"),
                              QStringLiteral("c.png")};
        QCOMPARE(await(post.pickPhotos(2)),
                 (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.mov")}));
        QCOMPARE(await(post.pickPhotos(5)).size(), 3);
        // Several paths are still set, and the single-image call takes the first. With the list
        // empty it gives nothing, which stands for a cancelled dialog.
        QVERIFY(await(dialogs.pickSingleImageFilePath()) == QStringLiteral("a.jpg"));
        dialogs.imagePaths.clear();
        QVERIFY(!await(dialogs.pickSingleImageFilePath()));
    }

    void desktopPreparerKeepsPickedFiles() {
        QTemporaryDir base;
        const QString picked = QDir(base.path()).filePath(QStringLiteral("mine.jpg"));
        const QString temporary = QDir(base.path()).filePath(QStringLiteral("tmp.jpg"));
        writeFile(picked, "user's photo");
        writeFile(temporary, "copy");
        DesktopImageCompressor compressor;
        ImagePreparer images(compressor);
        DesktopVideoTools videos;
        const AppFolders folders(AppFolderRoots::under(base.path()));

        // The last argument decides what deleteFiles does. With keepFileDeleter the user's own
        // file stays in place; without the argument, as in the second preparer, the file is
        // removed. Everything else is the same for both.
        const AttachmentPreparer desktop(images, videos, chatOutboxDir(folders), keepFileDeleter());
        await(desktop.deleteFiles({picked}));
        QVERIFY(QFile::exists(picked));

        const AttachmentPreparer phone(images, videos, chatOutboxDir(folders));
        await(phone.deleteFiles({temporary}));
        QVERIFY(!QFile::exists(temporary));
    }

    // Opening goes by a list of accepted extensions: a type that is not on it, such as md, is
    // refused just like a program.
    void openDecision_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("opens");
        QTest::newRow("pdf any case") << QStringLiteral("/f/Invoice.PDF") << true;
        QTest::newRow("office") << QStringLiteral("/f/report.docx") << true;
        QTest::newRow("archive") << QStringLiteral("/f/a.7z") << true;
        QTest::newRow("image") << QStringLiteral("/f/p.jpeg") << true;
        QTest::newRow("audio") << QStringLiteral("/f/v.m4a") << true;
        QTest::newRow("video") << QStringLiteral("/f/c.webm") << true;
        // Trailing blanks and dots are left out before the extension is read, so "report.PDF ."
        // counts as a pdf.
        QTest::newRow("trailing blank and dot") << QStringLiteral("/f/report.PDF .") << true;
        QTest::newRow("unknown type") << QStringLiteral("/f/notes.md") << false;
        QTest::newRow("program") << QStringLiteral("/f/tool.EXE") << false;
        QTest::newRow("script") << QStringLiteral("/f/run.sh") << false;
        QTest::newRow("web page") << QStringLiteral("/f/page.html") << false;
        QTest::newRow("svg") << QStringLiteral("/f/image.svg") << false;
        // The last extension decides, so the pdf in the middle does not help. In the same way
        // archive.tar.gz is judged by gz.
        QTest::newRow("double extension") << QStringLiteral("/f/invoice.pdf.exe") << false;
        QTest::newRow("tar.gz") << QStringLiteral("/f/archive.tar.gz") << false;
        QTest::newRow("no extension") << QStringLiteral("/f/README") << false;
        // The folder is called x.pdf but the file itself is "run", which has no extension.
        QTest::newRow("folder looks like a pdf") << QStringLiteral("/f/x.pdf/run") << false;
        // The two escaped bytes are UTF-8 for the Cyrillic letter U+0440, which looks like a Latin
        // p. The literal is split after them because d and f are hex digits and would otherwise be
        // read as part of the escape.
        QTest::newRow("look-alike letter") << QString::fromUtf8(
                                                  "/f/file.\xD1\x80"
                                                  "df")
                                           << false;
    }

    void openDecision() {
        QFETCH(QString, path);
        QFETCH(bool, opens);
        // Compares just whether the action is openFile; the other actions are not told apart here.
        QCOMPARE(desktopOpenAction(path) == DesktopOpenAction::openFile, opens);
    }

    void savesUnderAFreeName() {
        QTemporaryDir base;
        const QDir dir(base.path());
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        const QString source = dir.filePath(QStringLiteral("chat/photo.jpg"));
        writeFile(source, "new photo");
        // The folder comes from a function. Downloads does not exist yet, so the first save also
        // has to make it.
        DesktopGallerySaver saver([downloads] { return downloads; });

        await(saver.save(source, false));
        QCOMPARE(readFile(QDir(downloads).filePath(QStringLiteral("photo.jpg"))),
                 QByteArray("new photo"));
        // Overwrites the first copy with other text, so a save that replaced photo.jpg would show
        // up as "new photo".
        writeFile(QDir(downloads).filePath(QStringLiteral("photo.jpg")), "older");
        await(saver.save(source, false));
        QCOMPARE(readFile(QDir(downloads).filePath(QStringLiteral("photo.jpg"))),
                 QByteArray("older"));
        QCOMPARE(readFile(QDir(downloads).filePath(QStringLiteral("photo (1).jpg"))),
                 QByteArray("new photo"));
        // Both photo.jpg and photo (1).jpg are taken by now, so the next number is 2. The function
        // returns the path it really used.
        QCOMPARE(await(saveFileToDownloads(source, downloads)),
                 QDir(downloads).filePath(QStringLiteral("photo (2).jpg")));
        QVERIFY(QFile::exists(source));  // a copy, not a move

        QVERIFY_THROWS_EXCEPTION(
            FileAccessError,
            await(saveFileToDownloads(dir.filePath(QStringLiteral("gone.jpg")), downloads)));
    }

    // Number 0 stands for the name itself; from 1 on, the number goes in brackets before the last
    // extension.
    void candidateNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own name") << QStringLiteral("photo.jpg") << 0
                                  << QStringLiteral("photo.jpg");
        QTest::newRow("numbered") << QStringLiteral("photo.jpg") << 2
                                  << QStringLiteral("photo (2).jpg");
        QTest::newRow("last extension only")
            << QStringLiteral("archive.tar.gz") << 1 << QStringLiteral("archive.tar (1).gz");
        QTest::newRow("no extension")
            << QStringLiteral("README") << 1 << QStringLiteral("README (1)");
        // The leading dot belongs to the name, so the number goes at the end and not in front of
        // ".bashrc".
        QTest::newRow("leading dot")
            << QStringLiteral(".bashrc") << 1 << QStringLiteral(".bashrc (1)");
    }

    void candidateNames() {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(downloadsCandidateName(name, n), expected);
    }
};

// Runs with a QCoreApplication and needs no display. The .moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDesktopAdapters)
#include "tst_desktop_adapters.moc"
