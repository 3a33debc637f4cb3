// Presigned media uploads against the dev server over TLS: create, the storage PUT with
// its headers, complete; and each way the three steps can fail.
#include "api_world.h"

#include "core/files/atomic_file.h"
#include "features/chats/net/media_uploader.h"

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

struct UploadWorld {
    ApiWorld h;
    core::HttpClient storage;
    MediaUploader uploader;
    QTemporaryDir dir;

    UploadWorld() : storage(storageOptions(), h.clock), uploader(*h.api, storage) {}

    static core::HttpClientOptions storageOptions() {
        core::HttpClientOptions options = core::storageClientOptions();
        options.caCertificates = core::readCaCertificates(DevServerFixture::caCertificatePath());
        return options;
    }

    MediaUploadRequest prepared(qint64 size, const char* mime = "image/jpeg") {
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QByteArray bytes(size, '\0');
        for (qint64 i = 0; i < size; ++i) {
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
        QCOMPARE(body["waveform"].get<std::string>().size(), size_t(88));
        QCOMPARE(body["variant"], "round");
        QVERIFY(!body.contains("path"));
    }

    void sendTimeout_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("seconds");
        QTest::newRow("128 KiB") << QByteArray("{\"Content-Length\":\"131072\"}") << 62;
        QTest::newRow("just under 64 KiB") << QByteArray("{\"Content-Length\":\"65535\"}") << 60;
        QTest::newRow("none") << QByteArray("{}") << 60;
        QTest::newRow("not numeric") << QByteArray("{\"Content-Length\":\"lots\"}") << 60;
        QTest::newRow("number") << QByteArray("{\"Content-Length\":131072}") << 60;
    }
    void sendTimeout() {
        QFETCH(QByteArray, headers);
        QFETCH(int, seconds);
        QCOMPARE(chats::uploadSendTimeout(core::json::parse(headers)),
                 std::chrono::seconds(seconds));
    }

    void uploadsCreatePutComplete() {
        UploadWorld w;
        const MediaUploadRequest request = w.prepared(200'000);
        qint64 lastProgress = 0;
        const QString id = await(w.uploader.uploadPrepared(request, {}, [&](qint64 sent) {
            QVERIFY(sent >= lastProgress);
            lastProgress = sent;
        }));
        QVERIFY(!id.isEmpty());
        QCOMPARE(lastProgress, 200'000);
        const devserver::ChatMediaRecord* record = w.h.server().chats().state().media(id);
        QVERIFY(record && record->completed);
        QCOMPARE(record->bytes.size(), 200'000);
        QCOMPARE(record->bytes.at(3), char(21));
        QCOMPARE(record->meta["width"], 640);
        QCOMPARE(w.count("POST", "/v1/media"), 1);
    }

    void fileChangedFailsBeforeAnyCall() {
        UploadWorld w;
        MediaUploadRequest request = w.prepared(1000);
        request.size = 1001;
        QVERIFY(!MediaUploader::isPreparedFileIntact(request));
        QVERIFY_THROWS_EXCEPTION(core::FileAccessError, await(w.uploader.uploadPrepared(request)));
        request.path = w.dir.filePath(QStringLiteral("gone.jpg"));
        QVERIFY_THROWS_EXCEPTION(core::FileAccessError, await(w.uploader.uploadPrepared(request)));
        QCOMPARE(w.count("POST", "/v1/media"), 0);
    }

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
        QTest::newRow("header with line break") << QByteArray(
            "{\"id\":\"x\",\"uploadUrl\":\"https://127.0.0.1/put\","
            "\"uploadHeaders\":{\"X\":\"a\\r\\nB: c\"}}");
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
        QCOMPARE(error.code(), std::optional<QString>(QStringLiteral("UPLOAD_FAILED")));
        QCOMPARE(w.count("POST", "/v1/media/md1/complete"), 0);
    }

    void backendRefusalsPassThrough() {
        UploadWorld w;
        devserver::Fault quota =
            answerFault("POST", "/v1/media", 429, "{\"error\":{\"code\":\"MEDIA_QUOTA\"}}");
        quota.retryAfter = QByteArray("3600");
        w.h.server().faults().add(quota);
        const MediaUploadRequest request = w.prepared(10);
        const ApiError error = apiErrorOf([&] { await(w.uploader.uploadPrepared(request)); });
        QCOMPARE(error.code(), std::optional<QString>(QStringLiteral("MEDIA_QUOTA")));
        QCOMPARE(error.retryAfterUncapped(), std::optional<std::chrono::seconds>(3600));
        // A put of fewer bytes than announced is not completed by the server.
        w.h.server().faults().add(answerFault("POST", "/v1/media/*/complete", 409,
                                              "{\"error\":{\"code\":\"UPLOAD_INCOMPLETE\"}}"));
        QCOMPARE(apiErrorOf([&] { await(w.uploader.uploadPrepared(request)); }).status(),
                 std::optional<int>(409));
    }

    void cancelling() {
        UploadWorld w;
        devserver::Fault slow;
        slow.method = QStringLiteral("PUT");
        slow.path = QStringLiteral("/media-upload/*");
        slow.neverAnswer = true;
        w.h.server().faults().add(slow);
        const MediaUploadRequest request = w.prepared(10);
        const auto cancel = core::CancelToken::create();
        auto running = startTask(w.uploader.uploadPrepared(request, cancel));
        QVERIFY(pumpUntil([&] { return w.count("POST", "/v1/media") == 1; }));
        QTest::qWait(50);
        cancel->cancel(QStringLiteral("chatRoom closed"));
        QVERIFY(pumpUntil([&] { return running->done; }));
        QCOMPARE(apiErrorOf(*running).kind(), ApiErrorKind::cancelled);
    }
};

QTEST_GUILESS_MAIN(TestMediaUploader)
#include "tst_media_uploader.moc"
