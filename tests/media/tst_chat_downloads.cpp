// Chat-file downloads against the dev server over TLS: local names, reuse, one download
// per media id, body faults (short, long, dropped, stalled, slow), confinement, and the
// checks before opening.
#include "core/api/api_error.h"
#include "core/files/atomic_file.h"
#include "media/chat_file_names.h"
#include "media/media_errors.h"
#include "media_world.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using namespace std::chrono_literals;
using core::ApiError;
using core::ApiErrorKind;
using media::MediaFile;
using media::MediaFileKind;

namespace {

// Sets only the id, kind and name and leaves the rest of the item at its defaults, which is enough
// for naming tests since localFileNameFor gets nothing else to work from. A std::nullopt name
// means that the sender gave none.
MediaFile named(MediaFileKind kind, std::optional<QString> name,
                QString id = QStringLiteral("m1")) {
    MediaFile item;
    item.id = std::move(id);
    item.kind = kind;
    item.name = std::move(name);
    return item;
}

// Error comes first in the template list so that a call can name it and let T be deduced, as in
// failsWith<ApiError>(*running). Catching by const reference also accepts types derived from
// Error. A task without a stored error gives false, whether it succeeded or is still running, so
// wait for done first.
template <typename Error, typename T>
bool failsWith(const Running<T>& running) {
    if (!running.error) {
        return false;
    }
    try {
        std::rethrow_exception(running.error);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A file that is missing or cannot be opened gives the same empty array as an empty file. Compare
// the result with non-empty bytes if the test must show that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot with the same name. Tests that download or open files build their own MediaWorld, so server
// faults, clocks and files on disk do not carry over from one test or row to the next.
class TestChatDownloads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The kind travels as an int and is cast back in localNames(), which saves registering the
    // enum as a metatype. A null QString in the name column stands for an item without a name.
    void localNames_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        const int file = int(MediaFileKind::file);
        QTest::newRow("path climbing") << file << QStringLiteral("../../etc/passwd")
                                       << QStringLiteral("m1") << QStringLiteral("passwd");
        QTest::newRow("windows path") << file << QStringLiteral("C:\\Users\\a\\doc.txt")
                                      << QStringLiteral("m1") << QStringLiteral("doc.txt");
        // The underscore goes in front because the reserved part is the text before the first dot:
        // CON.txt becomes _CON.txt and com1.tar.gz becomes _com1.tar.gz, while CONSOLE.txt only
        // begins with a reserved word and stays.
        QTest::newRow("device name") << file << QStringLiteral("CON.txt") << QStringLiteral("m1")
                                     << QStringLiteral("_CON.txt");
        QTest::newRow("device name, lower case, two dots")
            << file << QStringLiteral("com1.tar.gz") << QStringLiteral("m1")
            << QStringLiteral("_com1.tar.gz");
        QTest::newRow("not a device name") << file << QStringLiteral("CONSOLE.txt")
                                           << QStringLiteral("m1") << QStringLiteral("CONSOLE.txt");
        QTest::newRow("colon") << file << QStringLiteral("a:b") << QStringLiteral("m1")
                               << QStringLiteral("a_b");
        // Each reserved mark becomes one underscore and runs are not merged, so the neighbouring >
        // and " after the a give two underscores.
        QTest::newRow("reserved marks") << file << QStringLiteral("<a>\"b\"|c?*.txt")
                                        << QStringLiteral("m1") << QStringLiteral("_a__b__c__.txt");
        // U+202E reverses the display of what follows, so this name would be shown ending in
        // "exe.pdf" though it is a program. The character is removed, not replaced by an
        // underscore, and the real extension becomes visible.
        QTest::newRow("right-to-left override")
            << file << QString::fromUtf8("invoice\u202Efdp.exe") << QStringLiteral("m1")
            << QStringLiteral("invoicefdp.exe");
        QTest::newRow("line and paragraph separators")
            << file << QString::fromUtf8("a\u2028b\u2029c.pdf") << QStringLiteral("m1")
            << QStringLiteral("abc.pdf");
        QTest::newRow("trailing dots and spaces")
            << file << QStringLiteral("run.exe. . ") << QStringLiteral("m1")
            << QStringLiteral("run.exe");
        // Once control characters and outer blanks are gone nothing is left, so the name is built
        // from the id with .bin, as it is for an item that has no name at all.
        QTest::newRow("control characters only")
            << file << QStringLiteral("\x01\x02 \t ") << QStringLiteral("m1")
            << QStringLiteral("m1.bin");
        QTest::newRow("dots only")
            << file << QStringLiteral("..") << QStringLiteral("m1") << QStringLiteral("m1.bin");
        // The id becomes part of a path here, so it goes through the same replacement as a name:
        // both the slash and the colon in a/b:c turn into underscores.
        QTest::newRow("no name") << file << QString() << QStringLiteral("a/b:c")
                                 << QStringLiteral("a_b_c.bin");
        // For images, video and audio the given name is ignored, extension included: the id gets a
        // fixed extension by kind, so x.png is stored as p1.jpg.
        QTest::newRow("photo") << int(MediaFileKind::image) << QStringLiteral("x.png")
                               << QStringLiteral("p1") << QStringLiteral("p1.jpg");
        QTest::newRow("video") << int(MediaFileKind::video) << QStringLiteral("x.mov")
                               << QStringLiteral("v1") << QStringLiteral("v1.mp4");
        QTest::newRow("voice") << int(MediaFileKind::audio) << QStringLiteral("x.ogg")
                               << QStringLiteral("a1") << QStringLiteral("a1.m4a");
    }
    void localNames() {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        // Tests isNull(), not isEmpty(), so that only QString() means "no name"; an empty but
        // non-null string would still be passed on as a given name.
        const std::optional<QString> given =
            name.isNull() ? std::nullopt : std::optional<QString>(name);
        QCOMPARE(media::localFileNameFor(named(MediaFileKind(kind), given, id)), expected);
    }

    void shortNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << QStringLiteral("a.pdf") << QStringLiteral("a.pdf");
        // The limit is 200 bytes with the extension counted in: 296 + 4 = 300 bytes come in, and
        // the stem is cut to 196 so that .pdf still fits.
        QTest::newRow("300 bytes, pdf") << QString(296, QLatin1Char('a')) + QStringLiteral(".pdf")
                                        << QString(196, QLatin1Char('a')) + QStringLiteral(".pdf");
        // The dot and 24 letters make 25 bytes. An extension this long is not worth saving, so the
        // 305-byte name is simply cut to its first 200 bytes, all of them from the stem.
        const QString longExtension = QLatin1Char('.') + QString(24, QLatin1Char('e'));
        QTest::newRow("25-byte extension dropped")
            << QString(280, QLatin1Char('a')) + longExtension << QString(200, QLatin1Char('a'));
        // 100 characters of 3 bytes each: cut at 66 characters (198 bytes), never mid-way.
        QTest::newRow("three-byte characters")
            << QString(100, QChar(0x4E2D)) << QString(66, QChar(0x4E2D));
    }
    void shortNames() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString shortened = media::shortenFileName(name);
        QCOMPARE(shortened, expected);
        // Measured in UTF-8 because QString::size() counts UTF-16 units: the row with 100
        // three-byte characters has size 100 but takes 300 bytes.
        QVERIFY(shortened.toUtf8().size() <= 200);
    }

    // The first call must fetch the file into a folder named after the item's id, and the second
    // must return the same path without another request. The comparison of filesOnDisk() with a
    // single name also shows that no part file stays behind.
    void downloadsThenReuses() {
        MediaWorld w;
        const QByteArray bytes = patternBytes(300'000);
        const MediaFile item = w.seed(bytes);
        const QString path = await(w.downloader->download(item));
        QCOMPARE(path, QDir(w.chatFiles()).filePath(item.id + QStringLiteral("/report.pdf")));
        QCOMPARE(readAll(path), bytes);
        QCOMPARE(w.marked, QStringList{path});
        QCOMPARE(w.filesOnDisk(), QStringList{item.id + QStringLiteral("/report.pdf")});

        // The complete copy is used again; only its time moves on (pruning keeps it).
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-20);
        {
            // setFileTime() needs an open file, and the inner scope closes it again before the
            // downloader looks at it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        QCOMPARE(await(w.downloader->download(item)), path);
        QCOMPARE(w.downloads(), 1);
        // The old time is 20 days back, so old plus 19 days is about one day ago. Anything later
        // proves that the time was renewed, without depending on the exact moment or on the file
        // system's time resolution.
        QVERIFY(QFileInfo(path).lastModified() > old.addDays(19));
    }

    // The type check has to come before any side effect, so the test looks for both traces a late
    // check would leave: a request at the server and a folder for the id.
    void blockedTypeTouchesNothing() {
        MediaWorld w;
        MediaFile item = w.seed(patternBytes(10), "FILE", QStringLiteral("setup.exe"));
        QVERIFY_THROWS_EXCEPTION(media::BlockedFileType, await(w.downloader->download(item)));
        // A trailing dot does not hide the type.
        item.name = QStringLiteral("setup.EXE.");
        QVERIFY_THROWS_EXCEPTION(media::BlockedFileType, await(w.downloader->download(item)));
        QCOMPARE(w.downloads(), 0);
        QVERIFY(!QFileInfo::exists(QDir(w.chatFiles()).filePath(item.id)));
    }

    void expiredOrForgedLinkIsRefused() {
        MediaWorld w;
        MediaFile item = w.seed(patternBytes(100));
        MediaFile forged = item;
        // Puts an extra 0 in front of the signature's value, so the link keeps its form but the
        // signature no longer matches. This is checked before the clock moves, since afterwards a
        // 403 could just as well come from the expiry.
        forged.url.replace(QStringLiteral("sig="), QStringLiteral("sig=0"));
        QCOMPARE(apiError(w, forged).status(), std::optional<int>(403));
        // Moves the server's clock, not w.clock, because it is the server that answers 403 for an
        // expired link.
        w.server().clock().advance(3600 * 1000 + 1);
        QCOMPARE(apiError(w, item).status(), std::optional<int>(403));
        QVERIFY(w.filesOnDisk().isEmpty());
    }

    // Only the scheme changes, so the link would otherwise be good. The refusal must come from the
    // client: the error carries no HTTP meaning of its own, just the kind unknown, and the server
    // counts no download.
    void plainHttpNeverReachesStorage() {
        MediaWorld w;
        MediaFile item = w.seed(patternBytes(100));
        item.url.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        QCOMPARE(apiError(w, item).kind(), ApiErrorKind::unknown);
        QCOMPARE(w.downloads(), 0);
    }

    // Each fault fails the attempt without a part file and without touching an older copy;
    // the retry then gives the server's bytes exactly.
    void bodyFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("short") << QStringLiteral("short");
        QTest::newRow("long") << QStringLiteral("long");
        QTest::newRow("dropped at the first byte") << QStringLiteral("drop0");
        QTest::newRow("dropped mid-way") << QStringLiteral("drop");
        QTest::newRow("dropped before the last byte") << QStringLiteral("dropLast");
        QTest::newRow("stalled") << QStringLiteral("stall");
    }
    void bodyFaults() {
        QFETCH(QString, fault);
        MediaWorld w;
        const qint64 size = 200'000;
        const QByteArray bytes = patternBytes(size);
        const MediaFile item = w.seed(bytes);
        const QString path = QDir(w.chatFiles()).filePath(item.id + QStringLiteral("/report.pdf"));
        // The older copy has 31 bytes against the 200,000 expected, so it cannot pass for the
        // complete file and a real download has to start. It also serves as the witness that a
        // failed attempt replaces nothing.
        core::writeFileAtomically(path, "an older copy of another length");

        devserver::Fault f;
        f.method = QStringLiteral("GET");
        f.path = QStringLiteral("/media-files/*");
        // The sizes sit on the edges of the 200,000-byte body: short ends at 199,990, dropLast
        // breaks off after 199,999, drop0 before any byte, and the stall begins after 66,666. A
        // single missing byte must be enough to fail the attempt.
        if (fault == QLatin1String("short")) {
            f.truncateBodyTo = size - 10;
        } else if (fault == QLatin1String("long")) {
            f.appendBody = QByteArray(70'000, 'x');
        } else if (fault == QLatin1String("drop0")) {
            f.dropAfterBytes = 0;
        } else if (fault == QLatin1String("drop")) {
            f.dropAfterBytes = size / 2;
        } else if (fault == QLatin1String("dropLast")) {
            f.dropAfterBytes = size - 1;
        } else {
            f.stallAfterBytes = size / 3;
        }
        // The fault has to be in place before the download starts. The retry further down removes
        // nothing and still expects good bytes, so it relies on a fault being used up by one
        // request.
        w.server().faults().add(f);

        // startTask() is used instead of await() because the test must act while the download is
        // under way, both to watch the part file and to move the clock.
        auto running = startTask(w.downloader->download(item));
        if (fault == QLatin1String("stall")) {
            // The bytes before the stall arrive, then virtual time runs past the limit.
            QVERIFY(pumpUntil([&] {
                const QStringList files = w.filesOnDisk();
                // The two files are the older copy and the part file, which is taken to be the
                // last in the list. Its size must be exactly 66,666 before time moves, otherwise
                // the limit could run out before the body has stalled.
                return files.size() == 2 &&
                       QFileInfo(QDir(w.chatFiles()).filePath(files.last())).size() == size / 3;
            }));
        }
        QVERIFY(pumpUntil([&] {
            if (fault == QLatin1String("stall")) {
                w.clock.advance(1s);  // virtual time passes while no byte comes
            }
            return running->done;
        }));
        // A short or long body still ends in an orderly way, and only comparing its length with
        // the item's size reveals the fault. A dropped or stalled connection is a failure of the
        // transfer itself, hence the other error type.
        if (fault == QLatin1String("short") || fault == QLatin1String("long")) {
            QVERIFY(failsWith<media::SizeMismatch>(*running));
        } else {
            QVERIFY(failsWith<ApiError>(*running));
        }
        QCOMPARE(readAll(path), QByteArray("an older copy of another length"));
        QCOMPARE(w.filesOnDisk(), QStringList{item.id + QStringLiteral("/report.pdf")});

        auto retry = startTask(w.downloader->download(item));
        QVERIFY(pumpUntil([&] { return retry->done; }));
        // Checked before value is dereferenced, since a failed task has no value to read.
        QVERIFY(!retry->error);
        QCOMPARE(*retry->value, path);
        QCOMPARE(readAll(path), bytes);
        QCOMPARE(w.filesOnDisk(), QStringList{item.id + QStringLiteral("/report.pdf")});
    }

    // The receive limit counts the time without bytes, not the whole transfer.
    void slowBodyIsNotCutOff() {
        MediaWorld w;
        const QByteArray bytes = patternBytes(256 * 1024);
        const MediaFile item = w.seed(bytes);
        devserver::Fault slow;
        slow.method = QStringLiteral("GET");
        slow.path = QStringLiteral("/media-files/*");
        // The 262,144 bytes come in 64 pieces of 4096, 30 ms apart, so the transfer takes roughly
        // two seconds of real time.
        slow.chunkBytes = 4096;
        slow.chunkDelayMs = 30;
        w.server().faults().add(slow);
        const core::Timestamp start = w.clock.now();
        auto running = startTask(w.downloader->download(item));
        // Virtual time moves with the body: 100 ms a KiB that reaches the file, 25.6 s in all,
        // past the 20 s receive limit and inside the whole transfer's deadline. The client
        // notes its progress (and starts its 20 s again) at most 100 ms of real time apart,
        // a few pieces, a few seconds of virtual time at the most.
        const auto onDisk = [&w] {
            // Adds up whatever is on disk, so the count holds both while the bytes are in the part
            // file and after they have become the final file.
            qint64 bytes = 0;
            for (const QString& name : w.filesOnDisk()) {
                bytes += QFileInfo(QDir(w.chatFiles()).filePath(name)).size();
            }
            return bytes;
        };
        qint64 seen = 0;
        QVERIFY(pumpUntil([&] {
            // Time moves only when the total has grown. One piece of 4096 bytes gives 4096 * 100 /
            // 1024 = 400 ms, and a pass without new bytes adds nothing, so the client never sees
            // an idle stretch that the test did not intend.
            if (const qint64 now = onDisk(); now > seen) {
                w.clock.advance(std::chrono::milliseconds((now - seen) * 100 / 1024));
                seen = now;
            }
            return running->done;
        }));
        QVERIFY(!running->error);
        // Guards the test itself: had virtual time stayed within 20 s, success would say nothing
        // about how the limit is counted.
        QVERIFY(w.clock.now() - start > 20s);
        QCOMPARE(readAll(*running->value), bytes);
    }

    // Both calls are made before events are pumped, so the second finds the first one's download
    // under way. Each caller has its own outcome, cancelled for one and the file for the other,
    // while the server sees one request.
    void secondCallerJoins() {
        MediaWorld w;
        const QByteArray bytes = patternBytes(100'000);
        const MediaFile item = w.seed(bytes);
        devserver::Fault slow;
        slow.method = QStringLiteral("GET");
        slow.path = QStringLiteral("/media-files/*");
        // Five pieces with a pause between them keep the body incomplete when the first caller
        // cancels right after the start.
        slow.chunkBytes = 20'000;
        slow.chunkDelayMs = 20;
        w.server().faults().add(slow);
        const auto leaving = core::CancelToken::create();
        auto first = startTask(w.downloader->download(item, leaving));
        auto second = startTask(w.downloader->download(item));
        QCOMPARE(w.downloader->runningCount(), 1);
        // The first caller leaving does not stop the download the second still waits for.
        leaving->cancel(QStringLiteral("chatRoom closed"));
        QVERIFY(pumpUntil([&] { return first->done && second->done; }));
        QCOMPARE(apiErrorOf(*first).kind(), ApiErrorKind::cancelled);
        QVERIFY(!second->error);
        QCOMPARE(readAll(*second->value), bytes);
        QCOMPARE(w.downloads(), 1);
        QCOMPARE(w.downloader->runningCount(), 0);
    }

    void lastCallerLeavingStopsIt() {
        MediaWorld w;
        const MediaFile item = w.seed(patternBytes(100'000));
        devserver::Fault stall;
        stall.method = QStringLiteral("GET");
        stall.path = QStringLiteral("/media-files/*");
        stall.stallAfterBytes = 1000;
        w.server().faults().add(stall);
        const auto cancel = core::CancelToken::create();
        auto running = startTask(w.downloader->download(item, cancel));
        // Waits until the request has reached the server, so that the cancel hits a running
        // transfer and not one that has yet to begin.
        QVERIFY(pumpUntil([&] { return w.downloads() == 1; }));
        cancel->cancel(QStringLiteral("chatRoom closed"));
        // The entry in the downloader and the part file may disappear at different moments, so
        // each is waited for on its own.
        QVERIFY(pumpUntil([&] { return w.downloader->runningCount() == 0; }));
        QVERIFY(pumpUntil([&] { return w.filesOnDisk().isEmpty(); }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
        // A caller after that starts a download of its own.
        QCOMPARE(await(w.downloader->download(item)),
                 QDir(w.chatFiles()).filePath(item.id + QStringLiteral("/report.pdf")));
    }

    // Destroying the downloader must end the caller's wait with a cancelled error, not leave it
    // hanging, and the half-written part file must be removed too.
    void destroyedMidBodyLeavesNoFinalFile() {
        MediaWorld w;
        const MediaFile item = w.seed(patternBytes(100'000));
        devserver::Fault stall;
        stall.method = QStringLiteral("GET");
        stall.path = QStringLiteral("/media-files/*");
        stall.stallAfterBytes = 50'000;
        w.server().faults().add(stall);
        auto running = startTask(w.downloader->download(item));
        QVERIFY(pumpUntil([&] { return !w.filesOnDisk().isEmpty(); }));
        // Waits for actual content, because the part file can exist before its first byte is
        // written and the test is about an interruption within the body.
        QVERIFY(pumpUntil([&] {
            const QStringList files = w.filesOnDisk();
            return !files.isEmpty() &&
                   QFileInfo(QDir(w.chatFiles()).filePath(files.first())).size() > 0;
        }));
        w.downloader.reset();
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
        QVERIFY(pumpUntil([&] { return w.filesOnDisk().isEmpty(); }));
    }

    // A media folder that was swapped for a link to elsewhere is not written through.
    void linkedMediaFolderIsRefused() {
        MediaWorld w;
        const MediaFile item = w.seed(patternBytes(100));
        const QString outside = w.dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(w.chatFiles()));
        // The link takes the place of the folder that the download would create for this id, and
        // its target is outside chatFiles(). An empty target afterwards shows that the refusal
        // came before any write.
        QVERIFY(QFile::link(outside, QDir(w.chatFiles()).filePath(item.id)));
        QVERIFY_THROWS_EXCEPTION(core::FileAccessError, await(w.downloader->download(item)));
        QVERIFY(QDir(outside).isEmpty());
    }

    void opening_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");  // empty: refused as a program or script
        QTest::newRow("pdf in capitals")
            << QStringLiteral("Invoice.PDF") << QStringLiteral("application/pdf");
        QTest::newRow("unknown type")
            << QStringLiteral("notes.md") << QStringLiteral("application/octet-stream");
        QTest::newRow("program") << QStringLiteral("tool.EXE") << QString();
        // Web pages and SVG images can carry scripts, which is why they are refused along with
        // programs although they look like documents.
        QTest::newRow("web page") << QStringLiteral("page.html") << QString();
        QTest::newRow("svg") << QStringLiteral("image.svg") << QString();
    }
    void opening() {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        MediaWorld w;
        const QString path = w.dir.filePath(name);
        core::writeFileAtomically(path, "x");
        if (mime.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(media::BlockedFileType, await(w.downloader->openFile(path)));
            QVERIFY(w.opened.isEmpty());
            return;
        }
        await(w.downloader->openFile(path));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. Comparing the whole list also shows that the opener was called just once.
        QCOMPARE(w.opened, (QList<std::pair<QString, QString>>{{path, mime}}));
        // The opener now reports failure for the same file, which must reach the caller as
        // NoAppForFile and not pass for success.
        w.openerAnswer = false;
        QVERIFY_THROWS_EXCEPTION(media::NoAppForFile, await(w.downloader->openFile(path)));
    }

private:
    // Returns the error by value so that it outlives the catch block. A download that succeeds
    // ends in std::logic_error, and other exception types pass through, so either one fails the
    // calling test.
    static ApiError apiError(MediaWorld& w, const MediaFile& item) {
        try {
            await(w.downloader->download(item));
        } catch (const ApiError& error) {
            return error;
        }
        throw std::logic_error("download did not fail with ApiError");
    }

    // For tasks started with startTask(). The task must already have failed, because
    // std::rethrow_exception needs a non-null pointer.
    template <typename T>
    static ApiError apiErrorOf(const Running<T>& running) {
        try {
            std::rethrow_exception(running.error);
        } catch (const ApiError& error) {
            return error;
        } catch (...) {
            throw std::logic_error("not an ApiError");
        }
    }
};

// Provides a main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestChatDownloads)
#include "tst_chat_downloads.moc"
