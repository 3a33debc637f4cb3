// Attachment uploads against the dev server's presigned media: order of files and
// thumbnails, the server's waits, network back-off, the third refusal, refused and vanished
// files, and a later text that never waits for an earlier photo.
#include "sending_world.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using chats::MessageStatus;
using core::Json;
using namespace std::chrono_literals;

namespace {

// Builds a refusal for the request that creates a media entry, with the error code in the JSON
// body where the tests expect to find it again in the reported errors. The fault answers `times`
// requests and is then used up: with the default of 1 the next attempt gets through, so a test can
// follow a refusal to the final delivery.
devserver::Fault mediaFault(int status, const char* code, std::optional<QByteArray> retryAfter = {},
                            int times = 1) {
    devserver::Fault fault;
    fault.method = QStringLiteral("POST");
    fault.path = QStringLiteral("/v1/media");
    fault.status = status;
    fault.body = QByteArray("{\"error\":{\"code\":\"") + code + "\",\"message\":\"refused\"}}";
    fault.retryAfter = std::move(retryAfter);
    fault.times = times;
    return fault;
}

// The sizes of the files the server was asked to create, in order.
std::vector<qint64> createdSizes(SendingWorld& w) {
    // This reads the server's request log, so creations that were refused or never answered count
    // too. The tests rely on that and use the length of the list as the number of upload attempts.
    std::vector<qint64> sizes;
    for (const auto& r : w.server().requests().all()) {
        if (r.method == QLatin1String("POST") && r.path == QLatin1String("/v1/media")) {
            sizes.push_back(core::json::parse(r.body).value("size", qint64(0)));
        }
    }
    return sizes;
}

}  // namespace

// Each test builds its own SendingWorld, so faults, request logs and failure counts never carry
// over. pumpUntil lets pending work run until a condition holds, while advance moves the world's
// clock. Waits are checked on both sides of their limit: nothing new 1 ms before it, the next
// attempt at it.
class TestChatUploads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // All four files have different sizes, so the sizes alone show the order: each thumbnail goes
    // right before its own photo (31, 301, then 32, 302), not all thumbnails first.
    void thumbnailsFirstThenSent() {
        SendingWorld w;
        QVERIFY(w.connect());
        chats::SendTextOptions options;
        options.attachments = {
            w.prepared(QStringLiteral("a.jpg"), 301, chats::ChatMediaKind::image, 31),
            w.prepared(QStringLiteral("b.jpg"), 302, chats::ChatMediaKind::image, 32)};
        w.sendText(QStringLiteral("two photos"), options);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        QCOMPARE(createdSizes(w), (std::vector<qint64>{31, 301, 32, 302}));
        const auto& sent = w.serverMessages()[0];
        QCOMPARE(sent.media.size(), size_t(2));
        // The server holds the message before the client has handled the acknowledgement, so the
        // empty pending list has to be pumped for rather than checked at once.
        QVERIFY(pumpUntil([&] { return w.pending().empty(); }));
        // The prepared files go with the acknowledgement.
        QVERIFY(pumpUntil([&] { return !QFile::exists(options.attachments[0].path); }));
    }

    // The fault hits the PUT of the file's bytes, not the creation, so the photo's upload hangs
    // halfway while the text is sent.
    void laterTextIsNotHeldBack() {
        SendingWorld w;
        QVERIFY(w.connect());
        devserver::Fault slow;
        slow.method = QStringLiteral("PUT");
        slow.path = QStringLiteral("/media-upload/*");
        slow.neverAnswer = true;
        w.server().faults().add(slow);
        chats::SendTextOptions options;
        options.attachments = {w.prepared(QStringLiteral("c.jpg"), 100)};
        w.sendText(QString(), options);
        w.sendText(QStringLiteral("text after the photo"));
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        QCOMPARE(w.serverMessages()[0].text, QStringLiteral("text after the photo"));
        // The worker still running shows that the text overtook an unfinished upload, not one that
        // had already failed or ended.
        QVERIFY(w.engine->sending().uploads.isRunning());
    }

    // Two creations get no answer and the third succeeds. The wait doubles from 5 s to 10 s, each
    // counted from the moment the attempt timed out, not from its start.
    void networkLossBacksOff() {
        SendingWorld w;
        QVERIFY(w.connect());
        devserver::Fault silent;
        silent.method = QStringLiteral("POST");
        silent.path = QStringLiteral("/v1/media");
        silent.neverAnswer = true;
        silent.times = 2;
        w.server().faults().add(silent);
        chats::SendTextOptions options;
        options.attachments = {w.prepared(QStringLiteral("d.jpg"), 100)};
        w.sendText(QString(), options);
        chats::ChatUploads& uploads = w.engine->sending().uploads;
        // The request must have reached the server before the clock moves; otherwise the 20 s
        // could pass before there is an attempt to time out.
        QVERIFY(pumpUntil([&] { return createdSizes(w).size() == 1; }));
        w.advance(20s);  // the answer's time limit: a network failure
        // Waiting for the worker to stop as well as for the count makes sure the failed attempt is
        // over before the clock is moved through the back-off.
        QVERIFY(pumpUntil([&] { return uploads.networkFailures() == 1 && !uploads.isRunning(); }));
        w.advance(4999ms);
        QCOMPARE(createdSizes(w).size(), size_t(1));
        w.advance(1ms);
        QVERIFY(pumpUntil([&] { return createdSizes(w).size() == 2; }));
        w.advance(20s);
        QVERIFY(pumpUntil([&] { return uploads.networkFailures() == 2 && !uploads.isRunning(); }));
        w.advance(9999ms);
        QCOMPARE(createdSizes(w).size(), size_t(2));
        w.advance(1ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        // A success clears the count, so a later network loss starts again from the shortest wait.
        QCOMPARE(uploads.networkFailures(), 0);
    }

    // The refusal carries no retry time, so the 15 minutes are the client's own wait. The start is
    // read before sending and compared exactly, which works because the clock moves only through
    // advance.
    void storageFullWaitsFifteenMinutes() {
        SendingWorld w;
        QVERIFY(w.connect());
        w.server().faults().add(mediaFault(507, "STORAGE_FULL"));
        chats::SendTextOptions options;
        options.attachments = {w.prepared(QStringLiteral("e.jpg"), 100)};
        const core::Timestamp start = w.api.clock.now();
        w.sendText(QString(), options);
        QVERIFY(pumpUntil([&] { return !w.errors.empty(); }));
        QCOMPARE(w.errors[0].code, QStringLiteral("STORAGE_FULL"));
        QCOMPARE(w.errors[0].retryAt, start.plus(15min));
        chats::ChatUploads& uploads = w.engine->sending().uploads;
        QVERIFY(uploads.longUploadWait() && uploads.waitForStorage());
        w.advance(15min - 1ms);
        QCOMPARE(createdSizes(w).size(), size_t(1));
        w.advance(1ms);
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        QVERIFY(!uploads.longUploadWait());
    }

    // The server's 10800 seconds are the 3 hours expected below. The fault is good for three
    // refusals, so an attempt made too early would be refused again and would show up as a second
    // creation.
    void quotaFollowsRetryAfterAndRetryDoesNotShortenIt() {
        SendingWorld w;
        QVERIFY(w.connect());
        w.server().faults().add(mediaFault(429, "MEDIA_QUOTA", QByteArray("10800"), 3));
        chats::SendTextOptions options;
        options.attachments = {w.prepared(QStringLiteral("f.jpg"), 100)};
        w.sendText(QString(), options);
        QVERIFY(pumpUntil([&] { return !w.errors.empty(); }));
        QCOMPARE(w.errors[0].code, QStringLiteral("MEDIA_QUOTA"));
        chats::ChatUploads& uploads = w.engine->sending().uploads;
        QVERIFY(uploads.waitFromServer() && uploads.waitForQuota());
        QCOMPARE(*uploads.uploadWaitUntil(), w.api.clock.now().plus(3h));
        // A pump meanwhile does not start the worker.
        uploads.pumpUploads();
        // Settling gives a wrongly started worker the chance to send its request before the
        // attempts are counted.
        w.settle();
        QCOMPARE(createdSizes(w).size(), size_t(1));
    }

    // The waits between refusals are 2 s and then 8 s. The third refusal gives up: the message
    // turns failed, and a single UPLOAD_FAILED is reported for all three.
    void thirdRefusalFails() {
        SendingWorld w;
        QVERIFY(w.connect());
        w.server().faults().add(mediaFault(500, "INTERNAL", std::nullopt, 3));
        chats::SendTextOptions options;
        options.attachments = {w.prepared(QStringLiteral("g.jpg"), 100)};
        w.sendText(QStringLiteral("photo"), options);
        chats::ChatUploads& uploads = w.engine->sending().uploads;
        QVERIFY(pumpUntil([&] { return uploads.serverFailures() == 1 && !uploads.isRunning(); }));
        w.advance(1999ms);
        QCOMPARE(createdSizes(w).size(), size_t(1));
        w.advance(1ms);
        QVERIFY(pumpUntil([&] { return uploads.serverFailures() == 2 && !uploads.isRunning(); }));
        QCOMPARE(createdSizes(w).size(), size_t(2));
        w.advance(7999ms);
        QCOMPARE(createdSizes(w).size(), size_t(2));
        w.advance(1ms);
        QVERIFY(pumpUntil(
            [&] { return w.statusOf(QStringLiteral("photo")) == MessageStatus::failed; }));
        QCOMPARE(w.errorCodes(), std::vector<QString>{QStringLiteral("UPLOAD_FAILED")});
    }

    // Neither file is retried: both messages fail without the clock being moved. The first failure
    // is awaited before the second send, which fixes the order of the two error codes.
    void refusedAndVanishedFiles() {
        SendingWorld w;
        QVERIFY(w.connect());
        chats::SendTextOptions program;
        program.attachments = {
            w.prepared(QStringLiteral("setup.exe"), 50, chats::ChatMediaKind::file)};
        w.sendText(QStringLiteral("program"), program);
        QVERIFY(pumpUntil(
            [&] { return w.statusOf(QStringLiteral("program")) == MessageStatus::failed; }));
        chats::SendTextOptions gone;
        gone.attachments = {w.prepared(QStringLiteral("h.jpg"), 50)};
        // The file is removed after it was prepared but before the send, so the worker finds
        // nothing at the stored path.
        QFile::remove(gone.attachments[0].path);
        w.sendText(QStringLiteral("gone"), gone);
        QVERIFY(
            pumpUntil([&] { return w.statusOf(QStringLiteral("gone")) == MessageStatus::failed; }));
        QCOMPARE(w.errorCodes(), (std::vector<QString>{QStringLiteral("FILE_NOT_ALLOWED"),
                                                       QStringLiteral("FILE_GONE")}));
        QVERIFY(!w.byText(QStringLiteral("program"))->uploads[0].mediaId);
    }

    // The main file is uploaded here by hand and its id passed to sendAttachment. Size 40
    // appearing once in the list shows that the engine did not upload it again, and 20 that its
    // worker ran for the thumbnail alone.
    void attachmentWithThumbnailStartsTheWorker() {
        SendingWorld w;
        QVERIFY(w.connect());
        const chats::LocalAttachment gif =
            w.prepared(QStringLiteral("i.gif"), 40, chats::ChatMediaKind::image, 20);
        // The server prepared the GIF itself; only its thumbnail is ours to upload.
        const QString mediaId = [&] {
            chats::MediaUploadRequest request = chats::MediaUploadRequest::fromLocal(gif);
            return await(w.uploader->uploadPrepared(request));
        }();
        await(w.engine->sendAttachment(w.roomId, gif, mediaId));
        QVERIFY(pumpUntil([&] { return w.serverMessages().size() == 1; }));
        QCOMPARE(createdSizes(w), (std::vector<qint64>{40, 20}));
    }

    void withoutUploaderStaysPending() {
        // Passing false builds the world without an uploader. The message must then stay pending,
        // neither failing nor going out without its photo, even after a minute.
        SendingWorld w(false);
        QVERIFY(w.connect());
        chats::SendTextOptions options;
        options.attachments = {w.prepared(QStringLiteral("j.jpg"), 10)};
        w.sendText(QStringLiteral("waits"), options);
        w.advance(1min);
        QCOMPARE(w.statusOf(QStringLiteral("waits")), MessageStatus::pending);
        QVERIFY(w.serverMessages().empty());
    }
};

QTEST_GUILESS_MAIN(TestChatUploads)
#include "tst_chat_uploads.moc"
