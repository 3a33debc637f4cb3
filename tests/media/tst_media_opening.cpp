// Opening received files on the desktop (open versus show in folder, with the download
// mark), and saving copies into Downloads under names that never collide.
#include "core/files/atomic_file.h"
#include "platform/adapters/desktop_open_file.h"
#include "platform/adapters/downloads_saver.h"
#include "platform/adapters/file_types.h"
#include "support/async_test.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::platform;
using orbelin::test::await;
using orbelin::test::pumpUntil;
using orbelin::test::startTask;

namespace {

// The shell's calls in order: "mark <path>", "open <path>", "show <path>".
class RecordingShell final : public DesktopShell {
public:
    // The call is recorded before the throw, so a failed mark still shows up in `calls`.
    void writeDownloadMark(const QString& path, const QByteArray& mark) override {
        calls.append(QStringLiteral("mark ") + path);
        marks.append(mark);
        if (failMark) {
            throw core::FileAccessError("no alternate data streams here");
        }
    }
    bool openFile(const QString& path) override {
        calls.append(QStringLiteral("open ") + path);
        return answer;
    }
    bool showInFolder(const QString& path) override {
        calls.append(QStringLiteral("show ") + path);
        return answer;
    }

    QStringList calls;
    // The bytes of each mark, in step with the "mark" entries of `calls`.
    QList<QByteArray> marks;
    // What `openFile` and `showInFolder` both return; false plays a desktop that refuses the
    // request.
    bool answer = true;
    bool failMark = false;
};

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestMediaOpening : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A name is opened only when its ending is one of the accepted ones, whatever its case;
    // anything else, even a harmless .md or a name with no ending, is shown in its folder.
    void openOrReveal_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        QTest::newRow("pdf") << QStringLiteral("Invoice.PDF") << true;
        QTest::newRow("docx") << QStringLiteral("report.docx") << true;
        QTest::newRow("video") << QStringLiteral("clip.mp4") << true;
        QTest::newRow("markdown") << QStringLiteral("notes.md") << false;
        QTest::newRow("program") << QStringLiteral("tool.exe") << false;
        QTest::newRow("no extension") << QStringLiteral("README") << false;
        // The bytes D1 80 are the Cyrillic letter U+0440, which looks like a Latin p. The literal
        // is split because "\x80df" would be read as one long hex escape.
        QTest::newRow("pdf look-alike") << QString::fromUtf8(
                                               "file.\xD1\x80"
                                               "df")
                                        << false;
    }
    void openOrReveal() {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        RecordingShell shell;
        const QString path = QStringLiteral("/chat_files/m1/") + name;
        QVERIFY(openWithSystem(shell, path));
        // The order matters: the mark has to be on the file before the program that opens it
        // starts. Showing the folder starts no program on the file, and no mark is expected.
        const QStringList expected =
            opens ? QStringList{QStringLiteral("mark ") + path, QStringLiteral("open ") + path}
                  : QStringList{QStringLiteral("show ") + path};
        QCOMPARE(shell.calls, expected);
        if (opens) {
            // The text of a Windows Zone.Identifier stream; zone 3 is the Internet zone.
            QCOMPARE(shell.marks.first(), QByteArray("[ZoneTransfer]\r\nZoneId=3\r\n"));
        }
        // The shell's refusal has to reach the caller on both ways, opening and showing. The calls
        // were compared before this, so the extra entries do no harm.
        shell.answer = false;
        QVERIFY(!openWithSystem(shell, path));
    }

    // The mark is best effort: on a file system without alternate streams the exception is
    // swallowed, and the result is that of the open call.
    void failedMarkStillOpens() {
        RecordingShell shell;
        shell.failMark = true;
        QVERIFY(openWithSystem(shell, QStringLiteral("/f/report.docx")));
        QCOMPARE(shell.calls.last(), QStringLiteral("open /f/report.docx"));
    }

    // The two answers are independent: archive.tar.gz isn't blocked and yet has only the general
    // type, while page.html is blocked and gets the general type instead of its own.
    void fileTypes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("mime");
        const QString octet = QStringLiteral("application/octet-stream");
        QTest::newRow("exe") << QStringLiteral("setup.exe") << true << octet;
        // Windows drops trailing dots and spaces from file names, so this would end up as
        // SETUP.EXE; the check has to look past them.
        QTest::newRow("trailing dot") << QStringLiteral("SETUP.EXE.") << true << octet;
        // A name that is nothing but an extension still counts as having it.
        QTest::newRow("dot exe") << QStringLiteral(".exe") << true << octet;
        QTest::newRow("html") << QStringLiteral("page.html") << true << octet;
        QTest::newRow("tar.gz") << QStringLiteral("archive.tar.gz") << false << octet;
        QTest::newRow("pdf with space")
            << QStringLiteral("report.PDF ") << false << QStringLiteral("application/pdf");
        // The ending holds the same Cyrillic letter, so it must not be taken for pdf, though it
        // isn't blocked either.
        QTest::newRow("non-ascii extension") << QString::fromUtf8(
                                                    "a.\xD1\x80"
                                                    "df")
                                             << false << octet;
    }
    void fileTypes() {
        QFETCH(QString, name);
        QFETCH(bool, blocked);
        QFETCH(QString, mime);
        QCOMPARE(isBlockedFileName(name), blocked);
        QCOMPARE(mimeTypeForFileName(name), mime);
    }

    void savesUnderFreeNames() {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("chat/photo.jpg"));
        core::writeFileAtomically(source, "photo bytes");
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        QStringList marked;
        // The marker writes to a local list by reference, which is sound because each save is
        // awaited before the list is read or goes out of scope.
        const DownloadMarker marker = [&marked](const QString& path) {
            marked.append(path);
        };
        const QString first = await(saveFileToDownloads(source, downloads, marker));
        const QString second = await(saveFileToDownloads(source, downloads, marker));
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("photo.jpg"));
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("photo (1).jpg"));
        // A free earlier number is not reused once a later one is taken.
        QVERIFY(QFile::remove(first));
        // Another file now holds photo.jpg and the second save still holds photo (1).jpg, so the
        // third save has to move on to 2.
        core::writeFileAtomically(QDir(downloads).filePath(QStringLiteral("photo.jpg")), "mine");
        const QString third = await(saveFileToDownloads(source, downloads, marker));
        QCOMPARE(QFileInfo(third).fileName(), QStringLiteral("photo (2).jpg"));
        QCOMPARE(contentOf(QDir(downloads).filePath(QStringLiteral("photo.jpg"))),
                 QByteArray("mine"));
        // The marker gets the final path, once for each save and in order. The inner parentheses
        // keep the commas of the braces from splitting the macro's arguments.
        QCOMPARE(marked, (QStringList{first, second, third}));
        QVERIFY(QFileInfo::exists(source));  // the chat copy stays
    }

    // Many saves at once: each lands under its own name, none overwrites another.
    void concurrentSavesNeverShareAName() {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("clip.mp4"));
        // 3 << 20 is 3,145,728 bytes; each copy is compared with all of them, so a short or mixed
        // file fails.
        const QByteArray bytes(3 << 20, 'v');
        core::writeFileAtomically(source, bytes);
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        std::vector<std::shared_ptr<orbelin::test::Running<QString>>> saves;
        for (int i = 0; i < 8; ++i) {
            // Starts the save without waiting for it, so all eight are under way before the loop
            // below pumps for their results. No marker is passed here; it is optional.
            saves.push_back(startTask(saveFileToDownloads(source, downloads)));
        }
        QVERIFY(pumpUntil([&] {
            return std::all_of(saves.begin(), saves.end(), [](const auto& s) { return s->done; });
        }));
        QSet<QString> names;
        for (const auto& save : saves) {
            // Checked first, because a failed save has no value to dereference.
            QVERIFY(!save->error);
            names.insert(QFileInfo(*save->value).fileName());
            QCOMPARE(contentOf(*save->value), bytes);
        }
        // A name given out twice would collapse in the set and leave fewer than 8.
        QCOMPARE(names.size(), 8);
        QVERIFY(names.contains(QStringLiteral("clip.mp4")));
        // Eight saves take the plain name and the numbers 1 to 7, so 7 is the highest one when no
        // number is skipped.
        QVERIFY(names.contains(QStringLiteral("clip (7).mp4")));
        // Also shows that no temporary file stays behind in the folder.
        QCOMPARE(QDir(downloads).entryList(QDir::Files).size(), 8);
    }
};

QTEST_GUILESS_MAIN(TestMediaOpening)
#include "tst_media_opening.moc"
