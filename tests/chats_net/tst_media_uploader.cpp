// Presigned media uploads against the dev server over TLS: create, the storage PUT with
// its headers, complete; and each way the three steps can fail.
#include "api_world.h"

#include "core/files/atomic_file.h"
#include "features/chats/net/media_uploader.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using chats::MediaUploader;
using chats::MediaUploadRequest;
using core::ApiError;
using core::ApiErrorKind;
using core::Json;

namespace {

// Everything one upload needs: the API client and dev server in h, a separate HTTP client for
// storage, the uploader that joins the two, and a temporary directory for the file to send. A test
// writes a file with prepared(), often adds a fault to the server, runs the uploader and then
// checks the server's records, the request counts or the error. The members are initialised in the
// order they are declared, and h must come first because storage uses its clock and uploader its
// api.
struct UploadWorld {
    ApiWorld h;
    core::HttpClient storage;
    MediaUploader uploader;
    QTemporaryDir dir;

    UploadWorld() : storage(storageOptions(), h.clock), uploader(*h.api, storage) {}

    // Static because the constructor calls it while the members are still being initialised. It
    // keeps the normal storage options and changes only the CA certificates, so that the TLS
    // connection to the dev server can be verified.
    static core::HttpClientOptions storageOptions() {
        core::HttpClientOptions options = core::storageClientOptions();
        options.caCertificates = core::readCaCertificates(DevServerFixture::caCertificatePath());
        return options;
    }

    // Writes a file of the given size and returns a request that matches it. The path is the same
    // each time, so a second call in one world replaces the first file.
    MediaUploadRequest prepared(qint64 size, const char* mime = "image/jpeg") {
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QByteArray bytes(size, '\0');
        for (qint64 i = 0; i < size; ++i) {
            // A pattern that depends on the position, so shifted or missing bytes show up: byte 3
            // is 21, and byte 37 is 259, which is stored as 3.
            bytes[i] = static_cast<char>(i * 7);
        }
        core::writeFileAtomically(path, bytes);
        MediaUploadRequest request;
        request.kind = QStringLiteral("IMAGE");
        request.path = path;
        request.mime = QString::fromLatin1(mime);
        request.size = size;
        request.width = 640;
        request.height = 480;
        return request;
    }

    int count(const char* method, const char* path) { return h.count(method, path); }
};

}  // namespace

class TestMediaUploader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestBody() {
        MediaUploadRequest image;
        image.kind = QStringLiteral("IMAGE");
        image.path = QStringLiteral("/secret/place.jpg");
        image.mime = QStringLiteral("image/jpeg");
        image.size = 5;
        image.width = 2;
        // The exact text proves two things at once: the local path is not sent, and a field left
        // unset, such as height, is left out rather than written as null or 0.
        QCOMPARE(
            QString::fromStdString(core::json::dump(image.toJson())),
            QStringLiteral("{\"kind\":\"IMAGE\",\"mime\":\"image/jpeg\",\"size\":5,\"width\":2}"));

        chats::LocalAttachment voice;
        voice.kind = chats::ChatMediaKind::audio;
        voice.path = QStringLiteral("v.m4a");
        voice.mime = QStringLiteral("audio/mp4");
        voice.size = 9;
        voice.durationMs = 1500;
        voice.waveform = chats::Waveform{};
        voice.variant = chats::MediaVariant::round;
        const Json body = MediaUploadRequest::fromLocal(voice).toJson();
        QCOMPARE(body["kind"], "AUDIO");
        // 64 bars of one byte each make 22 base64 groups of 4 characters, the last one padded: 88.
        QCOMPARE(body["waveform"].get<std::string>().size(), size_t(88));
        QCOMPARE(body["variant"], "round");
        QVERIFY(!body.contains("path"));
    }

    void waveforms_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("firstBar");  // -1: no waveform
        const QByteArray zeros = QByteArray(64, '\0').toBase64();
        QByteArray bars(64, '\0');
        for (int i = 0; i < 64; ++i) {
            // Falls from 255 to 3 at i = 63, so each value fits in one byte without wrapping.
            bars[i] = static_cast<char>(255 - i * 4);
        }
        const QByteArray quoted = '"' + bars.toBase64() + '"';
        // A first bar of 0 is valid, which is why -1 and not 0 marks the rows without a waveform.
        QTest::newRow("64 zeros") << QByteArray('"' + zeros + '"') << 0;
        QTest::newRow("64 bars") << quoted << 255;
        QTest::newRow("63 bytes") << QByteArray('"' + QByteArray(63, 'a').toBase64() + '"') << -1;
        // 65 bytes also encode to 88 characters, as 64 do, and differ only in the padding (one =
        // instead of two), so checking the length of the text would not be enough.
        QTest::newRow("65 bytes") << QByteArray('"' + QByteArray(65, 'a').toBase64() + '"') << -1;
        // The first three bars, 255, 251 and 247, encode to //v3 in the standard alphabet and to
        // __v3 in this one, so the two texts really differ.
        QTest::newRow("url-safe alphabet")
            << QByteArray('"' + bars.toBase64(QByteArray::Base64UrlEncoding) + '"') << -1;
        // 80 + 8 characters keep the right length of 88, leaving the characters themselves as the
        // only thing wrong.
        QTest::newRow("outside the alphabet")
            << QByteArray('"' + zeros.left(80) + "!!!!!!==\"") << -1;
        QTest::newRow("number") << QByteArray("12") << -1;
        QTest::newRow("list") << QByteArray("[0,0,0]") << -1;
        QTest::newRow("null") << QByteArray("null") << -1;
    }
    void waveforms() {
        QFETCH(QByteArray, json);
        QFETCH(int, firstBar);
        const std::optional<chats::Waveform> wave = chats::decodeWaveform(core::json::parse(json));
        QCOMPARE(wave.has_value(), firstBar >= 0);
        if (wave) {
            // Compared as a number, so bars read as signed bytes would fail here: 255 would come
            // out as -1.
            QCOMPARE(int((*wave)[0]), firstBar);
            // Written back, it is the same 88-character text.
            QCOMPARE(QByteArray::fromStdString('"' + chats::encodeWaveform(*wave) + '"'), json);
        }
    }

    // The rows fix the rule as 60 s plus one second for each whole 64 KiB: 131072 / 65536 = 2
    // gives 62, 65535 gives 0 and so 60, and 10 MiB gives 160 and so 220. The header name may be
    // in any case, but its value must be a string of digits; a JSON number is passed over, and the
    // file size is then used instead.
    void sendTimeout_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("seconds");
        QTest::newRow("128 KiB") << QByteArray("{\"Content-Length\":\"131072\"}") << 62;
        QTest::newRow("just under 64 KiB") << QByteArray("{\"Content-Length\":\"65535\"}") << 60;
        QTest::newRow("none") << QByteArray("{}") << 60;
        QTest::newRow("not numeric") << QByteArray("{\"Content-Length\":\"lots\"}") << 60;
        QTest::newRow("number") << QByteArray("{\"Content-Length\":131072}") << 60;
        QTest::newRow("64 KiB") << QByteArray("{\"Content-Length\":\"65536\"}") << 61;
        QTest::newRow("10 MiB") << QByteArray("{\"Content-Length\":\"10485760\"}") << 220;
        QTest::newRow("name in lower case") << QByteArray("{\"content-length\":\"131072\"}") << 62;
        QTest::newRow("none, 10 MiB file") << QByteArray("{}") << 220;
        QTest::newRow("not numeric, 10 MiB file")
            << QByteArray("{\"Content-Length\":\"lots\"}") << 220;
        QTest::newRow("declared length wins over file")
            << QByteArray("{\"Content-Length\":\"0\"}") << 60;
    }
    void sendTimeout() {
        QFETCH(QByteArray, headers);
        QFETCH(int, seconds);
        // The row's name chooses the file size: 10 MiB if it contains "10 MiB file", otherwise 0.
        // Renaming a row can therefore change what it tests.
        const qint64 fileSize =
            QByteArray(QTest::currentDataTag()).contains("10 MiB file") ? 10 << 20 : 0;
        QCOMPARE(chats::uploadSendTimeout(core::json::parse(headers), fileSize),
                 std::chrono::seconds(seconds));
    }

    // The PUT carries exactly the signed headers, each once, whatever their spelling; the
    // dev server's slot refuses anything else (a Content-Type it did not sign included).
    void putSendsSignedHeadersOnce_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("as usual") << QByteArray(
            "{\"Content-Type\":\"image/jpeg\",\"Content-Length\":\"10\"}");
        QTest::newRow("lower case")
            << QByteArray("{\"content-type\":\"image/jpeg\",\"content-length\":\"10\"}");
        QTest::newRow("no content type") << QByteArray("{\"Content-Length\":\"10\"}");
        QTest::newRow("nothing signed") << QByteArray("{}");
        QTest::newRow("extra signed header")
            << QByteArray("{\"Content-Type\":\"image/jpeg\",\"x-amz-meta-owner\":\"ann\"}");
    }
    void putSendsSignedHeadersOnce() {
        QFETCH(QByteArray, headers);
        UploadWorld w;
        const Json signedHeaders = core::json::parse(headers);
        // The record is made directly in the server's state so that its signed headers can be set
        // per row; its size of 10 matches the file from prepared(10).
        devserver::ChatMediaRecord& record = w.h.server().chats().state().createMedia(
            w.h.userId, Json{{"kind", "IMAGE"}, {"mime", "image/jpeg"}, {"size", 10}});
        record.signedHeaders = signedHeaders;
        const Json answer{{"id", record.id.toStdString()},
                          {"uploadUrl", (w.h.dev.baseUrl().toString() +
                                         QStringLiteral("/media-upload/") + record.uploadToken)
                                            .toStdString()},
                          {"uploadHeaders", signedHeaders}};
        // The create call gets this canned answer, which sends the uploader to the record above
        // with the row's headers. The PUT and the complete call then go to the dev server's own
        // handling.
        w.h.server().faults().add(
            answerFault("POST", "/v1/media", 200, core::json::dumpBytes(answer)));
        const QString id = await(w.uploader.uploadPrepared(w.prepared(10)));
        QCOMPARE(id, record.id);
        // Completion comes last, so this holds only if the slot took the PUT with the headers it
        // was sent.
        QVERIFY(record.completed);
    }

    // The file is read in blocks of 256 KiB: a body within one and one across several.
    void uploadsCreatePutComplete_data() {
        QTest::addColumn<qint64>("size");
        QTest::newRow("200,000 bytes") << qint64(200'000);
        // Two full blocks of 262,144 bytes and a last one of 75,719, so the partial block at the
        // end is covered too.
        QTest::newRow("600,007 bytes") << qint64(600'007);
    }
    void uploadsCreatePutComplete() {
        QFETCH(qint64, size);
        UploadWorld w;
        const MediaUploadRequest request = w.prepared(size);
        qint64 lastProgress = 0;
        const QString id = await(w.uploader.uploadPrepared(request, {}, [&](qint64 sent) {
            // The callback gets the running total, not the size of each block: it may repeat a
            // value but not fall, and it must end at the full size.
            QVERIFY(sent >= lastProgress);
            lastProgress = sent;
        }));
        QVERIFY(!id.isEmpty());
        QCOMPARE(lastProgress, size);
        const devserver::ChatMediaRecord* record = w.h.server().chats().state().media(id);
        QVERIFY(record && record->completed);
        const QByteArray stored = w.h.server().chats().state().mediaBytes(id);
        QCOMPARE(stored.size(), size);
        // 3 * 7 = 21. This checks the content against the pattern itself, before the comparison
        // with the file on disk.
        QCOMPARE(stored.at(3), char(21));
        QFile sent(request.path);
        QVERIFY(sent.open(QIODevice::ReadOnly));
        QVERIFY(stored == sent.readAll());
        QCOMPARE(record->meta["width"], 640);
        QCOMPARE(w.count("POST", "/v1/media"), 1);
    }

    // The file shrinks once the PUT is under way: the exchange fails instead of waiting for
    // bytes that never come (on virtual time no time-out would end it).
    void aFileCutShortDuringThePutFails() {
        UploadWorld w;
        const qint64 size = 600'000;
        const MediaUploadRequest request = w.prepared(size);
        // The record is made by hand and the PUT goes straight through the storage client, without
        // the uploader, so that the test can set the body device and the progress callback itself.
        devserver::ChatMediaRecord& record = w.h.server().chats().state().createMedia(
            w.h.userId, Json{{"kind", "IMAGE"}, {"mime", "image/jpeg"}, {"size", size}});
        core::HttpRequest put;
        put.method = "PUT";
        put.url = QUrl(w.h.dev.baseUrl().toString() + QStringLiteral("/media-upload/") +
                       record.uploadToken);
        auto file = std::make_shared<QFile>(request.path);
        QVERIFY(file->open(QIODevice::ReadOnly));
        put.bodyDevice = file;
        // The length announced stays at 600,000 after the cut, so the server goes on expecting
        // bytes the file no longer has.
        put.headers = {{"Content-Length", QByteArray::number(size)}};
        put.responseKind = core::ResponseKind::bytes;
        bool cut = false;
        put.uploadProgress = [&cut, path = request.path](qint64) {
            // The short circuit stops resizing after the first success. 100,000 bytes is less than
            // one block of 256 KiB, so once the first block has been read there is nothing left
            // behind it.
            cut = cut || QFile::resize(path, 100'000);
        };
        // Started rather than awaited, so that a failure is kept in running->error and its type
        // can be checked below.
        const auto running = startTask(w.storage.send(std::move(put)));
        QVERIFY(pumpUntil([&] { return running->done; }));
        QVERIFY(cut);
        QVERIFY(running->error);
        try {
            std::rethrow_exception(running->error);
        } catch (const core::TransportError& error) {
            QCOMPARE(error.failure().kind, core::TransportFailureKind::connectionError);
        } catch (...) {
            QFAIL("the PUT did not fail with a TransportError");
        }
        // A body cut short must leave no trace on the server: the record is not completed and no
        // part of the bytes is kept.
        QVERIFY(!record.completed);
        QVERIFY(w.h.server().chats().state().mediaBytes(record.id).isEmpty());
    }

    void fileChangedFailsBeforeAnyCall() {
        UploadWorld w;
        MediaUploadRequest request = w.prepared(1000);
        // One byte more than the file holds, as if it had changed after it was prepared.
        request.size = 1001;
        QVERIFY(!MediaUploader::isPreparedFileIntact(request));
        QVERIFY_THROWS_EXCEPTION(core::FileAccessError, await(w.uploader.uploadPrepared(request)));
        // A missing file must give the same error as one of the wrong size.
        request.path = w.dir.filePath(QStringLiteral("gone.jpg"));
        QVERIFY_THROWS_EXCEPTION(core::FileAccessError, await(w.uploader.uploadPrepared(request)));
        // Both checks come before the create call, so a bad file leaves no unfinished media on the
        // server.
        QCOMPARE(w.count("POST", "/v1/media"), 0);
    }

    // Each body arrives with status 200 and has one thing wrong with it, so what is tested is how
    // the answer is read, not how an HTTP error is handled.
    void unreadableCreateAnswer_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no uploadUrl") << QByteArray("{\"id\":\"x\",\"uploadHeaders\":{}}");
        QTest::newRow("http url") << QByteArray(
            "{\"id\":\"x\",\"uploadUrl\":\""
            "http://127.0.0.1/put"
            "\",\"uploadHeaders\":{}}");
        QTest::newRow("headers not object") << QByteArray(
            "{\"id\":\"x\",\"uploadUrl\":\""
            "https://127.0.0.1/put"
            "\",\"uploadHeaders\":[]}");
        // The JSON escapes decode to a real line break, which inside a header value would start a
        // second header, B.
        QTest::newRow("header with line break") << QByteArray(
            "{\"id\":\"x\",\"uploadUrl\":\"https://127.0.0.1/put\","
            "\"uploadHeaders\":{\"X\":\"a\\r\\nB: c\"}}");
        QTest::newRow("numeric header value") << QByteArray(
            "{\"id\":\"x\",\"uploadUrl\":\"https://127.0.0.1/put\","
            "\"uploadHeaders\":{\"Content-Length\":10}}");
        // Header names ignore case, so these are two different values for one header, with no way
        // to tell which was signed.
        QTest::newRow("one header in two spellings") << QByteArray(
            "{\"id\":\"x\",\"uploadUrl\":\"https://127.0.0.1/put\","
            "\"uploadHeaders\":{\"Content-Type\":\"a/b\",\"content-type\":\"c/d\"}}");
        QTest::newRow("numeric id") << QByteArray(
            "{\"id\":5,\"uploadUrl\":\""
            "https://127.0.0.1/put"
            "\",\"uploadHeaders\":{}}");
    }
    void unreadableCreateAnswer() {
        QFETCH(QByteArray, body);
        UploadWorld w;
        w.h.server().faults().add(answerFault("POST", "/v1/media", 200, body));
        const MediaUploadRequest request = w.prepared(10);
        const ApiError error = apiErrorOf([&] { await(w.uploader.uploadPrepared(request)); });
        QCOMPARE(error.kind(), ApiErrorKind::unknown);
        // /put is the path in the rows' upload addresses, so 0 means that no bytes were sent on
        // the strength of an unreadable answer.
        QCOMPARE(w.count("PUT", "/put"), 0);
    }

    void storageRefusal() {
        UploadWorld w;
        w.h.server().faults().add(
            answerFault("PUT", "/media-upload/*", 403, "denied", "text/plain"));
        const MediaUploadRequest request = w.prepared(10);
        const ApiError error = apiErrorOf([&] { await(w.uploader.uploadPrepared(request)); });
        QCOMPARE(error.kind(), ApiErrorKind::http);
        QCOMPARE(error.status(), std::optional<int>(403));
        // The refusal is plain text with no error code in it, so the code comes from the uploader,
        // while the status is still the one storage gave.
        QCOMPARE(error.code(), std::optional<QString>(QStringLiteral("UPLOAD_FAILED")));
        // After a refused PUT the uploader must stop, and not report the media as complete.
        QCOMPARE(w.count("POST", "/v1/media/md1/complete"), 0);
    }

    void backendRefusalsPassThrough() {
        UploadWorld w;
        devserver::Fault quota =
            answerFault("POST", "/v1/media", 429, "{\"error\":{\"code\":\"MEDIA_QUOTA\"}}");
        // An hour, read back through retryAfterUncapped() to check that the server's full wait
        // reaches the caller.
        quota.retryAfter = QByteArray("3600");
        w.h.server().faults().add(quota);
        const MediaUploadRequest request = w.prepared(10);
        const ApiError error = apiErrorOf([&] { await(w.uploader.uploadPrepared(request)); });
        QCOMPARE(error.code(), std::optional<QString>(QStringLiteral("MEDIA_QUOTA")));
        QCOMPARE(error.retryAfterUncapped(), std::optional<std::chrono::seconds>(3600));
        // A put of fewer bytes than announced is not completed by the server.
        w.h.server().faults().add(answerFault("POST", "/v1/media/*/complete", 409,
                                              "{\"error\":{\"code\":\"UPLOAD_INCOMPLETE\"}}"));
        // The same request is sent again, and it can reach the complete step only if the quota
        // fault was used up by the first upload.
        QCOMPARE(apiErrorOf([&] { await(w.uploader.uploadPrepared(request)); }).status(),
                 std::optional<int>(409));
    }

    void cancelling() {
        UploadWorld w;
        devserver::Fault slow;
        slow.method = QStringLiteral("PUT");
        slow.path = QStringLiteral("/media-upload/*");
        // The server holds the PUT open, so the upload cannot finish by itself and only the cancel
        // can end it.
        slow.neverAnswer = true;
        w.h.server().faults().add(slow);
        const MediaUploadRequest request = w.prepared(10);
        const auto cancel = core::CancelToken::create();
        // Started without waiting, because the test has to act while the upload is running;
        // pumpUntil() runs the event loop in the meantime.
        auto running = startTask(w.uploader.uploadPrepared(request, cancel));
        // Cancelled while the file's bytes are on their way.
        QVERIFY(pumpUntil([&] { return w.count("PUT", "/media-upload/*") == 1; }));
        cancel->cancel(QStringLiteral("chatRoom closed"));
        QVERIFY(pumpUntil([&] { return running->done; }));
        // The caller must see a cancel as such, not as a failed connection or a refusal by
        // storage.
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display. The moc file is included below because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestMediaUploader)
#include "tst_media_uploader.moc"
