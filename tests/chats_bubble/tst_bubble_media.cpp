// Media bodies against the dev server over TLS: tiles load their thumbnails through the one
// image cache, a re-signed link reuses the bytes, broken items show the fallback, files and
// pending uploads show their rows and progress.
#include "bubble_fixture.h"

#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/runtime/async/task_scope.h"
#include "devserver/chat/media_seed.h"
#include "features/chats/bubble/bubble_images.h"
#include "features/chats/bubble/widgets/bubble_pieces.h"
#include "features/chats/bubble/widgets/media_views.h"
#include "features/chats/bubble/widgets/message_bubble.h"
#include "media/media_cache.h"
#include "media/media_image_loader.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"
#include "ui/theme/fonts.h"

#include <QtCore/QDir>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtTest/QtTest>

using namespace bubble_test;

namespace {

// Keeps every worker of the shared pool waiting while it lives, so no decode can end before
// the test has done what must come first.
class WorkerPoolHold {
public:
    WorkerPoolHold() {
        for (int i = 0; i < workers_; ++i) {
            QThreadPool::globalInstance()->start([this] { gate_.acquire(); });
        }
    }
    ~WorkerPoolHold() { gate_.release(workers_); }
    WorkerPoolHold(const WorkerPoolHold&) = delete;
    WorkerPoolHold& operator=(const WorkerPoolHold&) = delete;

private:
    const int workers_ = QThreadPool::globalInstance()->maxThreadCount();
    QSemaphore gate_;
};

// The dev server, a group of users 1 and 2, and the image path of the app: storage client,
// media cache in a temporary folder, loader and decoded pictures.
struct MediaRoom {
    test::DevServerFixture dev;
    core::VirtualClock clock;
    core::HttpClient storage{storageOptions(), clock};
    QTemporaryDir dir;
    QString cacheRoot = dir.filePath(QStringLiteral("cache"));
    media::MediaCache cache{media::MediaCacheConfig{},
                            media::MediaCacheFileSystem(QStringLiteral("orbelinMedia"),
                                                        [root = cacheRoot] { return root; }),
                            clock};
    media::MediaImageLoader loader{cache, storage};
    std::unique_ptr<BubbleImages> images = std::make_unique<BubbleImages>(loader);
    BubbleDiagnostics diagnostics;
    qint64 roomId = dev.server().chats().createGroup(QStringLiteral("Team"), 1, {2});

    static core::HttpClientOptions storageOptions() {
        core::HttpClientOptions options = core::storageClientOptions();
        options.caCertificates =
            core::readCaCertificates(test::DevServerFixture::caCertificatePath());
        return options;
    }
    devserver::ChatState& state() { return dev.server().chats().state(); }

    // The message as the app reads it from the server.
    ChatMessage post(const std::vector<devserver::SeedAttachment>& items,
                     std::optional<QString> text = std::nullopt) {
        const auto& record =
            devserver::seedMediaMessage(state(), 2, roomId, items, std::move(text));
        return ChatMessage::fromJson(state().messageJson(record, 1), roomId);
    }
    // The same media with freshly signed links.
    ChatMessage resigned(ChatMessage message) {
        dev.server().clock().advance(1000);
        for (MediaItem& item : message.media) {
            item = MediaItem::fromJson(state().mediaItemJson(item.id, state().baseUrl()));
        }
        return message;
    }
    int downloads() {
        return dev.server().requests().count(QStringLiteral("GET"),
                                             QStringLiteral("/media-files/*"));
    }
    BubbleContext context() { return {images.get(), nullptr, &diagnostics}; }
};

std::vector<MediaTile*> tilesOf(MessageBubble& bubble) {
    std::vector<MediaTile*> tiles;
    for (MediaTile* tile : bubble.findChildren<MediaTile*>()) {
        if (tile->isVisibleTo(&bubble)) {
            tiles.push_back(tile);
        }
    }
    return tiles;
}

bool allShown(MessageBubble& bubble) {
    const auto tiles = tilesOf(bubble);
    return !tiles.empty() && std::all_of(tiles.begin(), tiles.end(), [](MediaTile* t) {
        return t->state() == MediaTile::State::shown;
    });
}

}  // namespace

class TstBubbleMedia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(ui::registerAppFonts().contains(QStringLiteral("Material Icons")));
    }

    // Thumbnails, not the full pictures, come over the network once; a re-signed link and a
    // cold memory both reuse the cached files, which are named by a hash of their key.
    void tilesLoadThumbnailsThroughTheCache() {
        MediaRoom room;
        ThemedWindow w;
        MessageBubble bubble(room.context(), &w.window);
        MessageBubbleInputs in;
        in.message = room.post(
            {{}, {"IMAGE", 800, 800, 0x4DBF6A}, {"VIDEO", 640, 360, 0xBB4B59, true, 42'000}},
            QStringLiteral("our trip"));
        QCOMPARE(in.message.media.size(), std::size_t(3));
        QVERIFY(in.message.media[2].thumbUrl.has_value());
        bubble.bind(in);
        bubble.resize(600, bubble.heightForWidth(600));
        w.window.show();
        QTRY_VERIFY_WITH_TIMEOUT(allShown(bubble), 30000);
        QCOMPARE(room.downloads(), 3);
        for (const MediaItem& item : in.message.media) {
            const QString key = media::mediaCacheKey(item.id) + QStringLiteral(":thumb");
            QVERIFY(QFile::exists(QDir(room.cacheRoot)
                                      .filePath(QStringLiteral("orbelinMedia/") +
                                                media::MediaCache::fileNameFor(key))));
            QVERIFY(!QDir(room.cacheRoot)
                         .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)
                         .join(QLatin1Char(','))
                         .contains(item.id));
        }
        // Two columns of squares for three items; the caption below the grid.
        const auto tiles = tilesOf(bubble);
        QCOMPARE(tiles.size(), std::size_t(3));
        QCOMPARE(tiles[0]->width(), tiles[0]->height());
        QCOMPARE(tiles[2]->objectName(), QStringLiteral("media-") + in.message.media[2].id);
        QCOMPARE(tiles[2]->accessibleName(), QStringLiteral("Video"));
        auto* duration = bubble.findChild<VideoThumbOverlay*>(QStringLiteral("duration-") +
                                                              in.message.media[2].id);
        QVERIFY(duration && duration->isVisibleTo(&bubble));
        QCOMPARE(duration->durationText(), QStringLiteral("0:42"));
        QCOMPARE(bubble.findChild<BubbleTextView*>(QStringLiteral("messageText"))->text(),
                 QStringLiteral("our trip"));

        in.message = room.resigned(in.message);
        bubble.bind(in);
        QVERIFY(allShown(bubble));
        room.images = std::make_unique<BubbleImages>(room.loader);
        MessageBubble cold(room.context(), &w.window);
        cold.bind(in);
        cold.resize(600, cold.heightForWidth(600));
        cold.show();
        QTRY_VERIFY_WITH_TIMEOUT(allShown(cold), 30000);
        QCOMPARE(room.downloads(), 3);
    }

    // A tile taps through with its index; a link the storage refuses shows the fallback
    // and asks for fresh links; items without link, size or kind never reach the network.
    void tapsFallbacksAndExpiredLinks() {
        MediaRoom room;
        ThemedWindow w;
        MessageBubble bubble(room.context(), &w.window);
        MessageBubbleInputs in;
        in.message = room.post({{}, {}});
        in.message.media[1].thumbUrl = *in.message.media[1].thumbUrl + QStringLiteral("x");
        MediaItem noLink = in.message.media[0];
        noLink.id = QStringLiteral("nolink");
        noLink.url.clear();
        noLink.thumbUrl.reset();
        MediaItem noSize = in.message.media[0];
        noSize.id = QStringLiteral("nosize");
        noSize.size = 0;
        in.message.media.push_back(noLink);
        in.message.media.push_back(noSize);
        QList<int> opened;
        int expired = 0;
        in.onOpenMedia = [&](int index) {
            opened.append(index);
        };
        in.onMediaExpired = [&] {
            ++expired;
        };
        bubble.bind(in);
        bubble.resize(600, bubble.heightForWidth(600));
        w.window.show();
        const auto tiles = tilesOf(bubble);
        QCOMPARE(tiles.size(), std::size_t(4));
        QTRY_COMPARE_WITH_TIMEOUT(tiles[0]->state(), MediaTile::State::shown, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(tiles[1]->state(), MediaTile::State::fallback, 30000);
        QCOMPARE(tiles[2]->state(), MediaTile::State::fallback);
        QCOMPARE(tiles[3]->state(), MediaTile::State::fallback);
        QCOMPARE(expired, 1);
        QCOMPARE(room.downloads(), 2);
        QTest::mouseClick(tiles[1], Qt::LeftButton);
        QTest::mouseClick(tiles[0], Qt::LeftButton);
        QCOMPARE(opened, (QList<int>{1, 0}));
        // The refreshed message brings the tile back under the same key.
        in.message.media.resize(2);
        in.message = room.resigned(in.message);
        bubble.bind(in);
        QTRY_COMPARE_WITH_TIMEOUT(tilesOf(bubble)[1]->state(), MediaTile::State::shown, 30000);
    }

    // The pictures go with their room screen while a tile's picture is still on its way,
    // first downloading, then only decoding from the cache: the loads end with OwnerGone
    // and keep nothing.
    void picturesGoWhileLoading() {
        MediaRoom room;
        const ChatMessage message = room.post({{}, {}});
        int downloads = 0;
        for (const bool cached : {false, true}) {
            std::vector<std::shared_ptr<test::Running<QImage>>> loads;
            {
                // A decode from the cache can otherwise end before the pictures go.
                const WorkerPoolHold hold;
                for (const MediaItem& item : message.media) {
                    loads.push_back(test::startTask(room.images->load(*tileSourceOf(item), 96)));
                }
                room.images.reset();
            }
            QVERIFY(test::pumpUntil([&] {
                return std::all_of(loads.begin(), loads.end(),
                                   [](const auto& l) { return l->done; });
            }));
            for (const auto& load : loads) {
                QVERIFY(load->error);
                try {
                    std::rethrow_exception(load->error);
                } catch (const core::OwnerGone&) {
                } catch (const std::exception& e) {
                    QFAIL(e.what());
                }
            }
            if (cached) {
                QCOMPARE(room.downloads(), downloads);
            }
            downloads = room.downloads();
            room.images = std::make_unique<BubbleImages>(room.loader);
        }
    }

    // A video without a thumbnail is a dark box with the play symbol and its duration.
    void videoWithoutThumbnail() {
        MediaRoom room;
        ThemedWindow w;
        MessageBubble bubble(room.context(), &w.window);
        MessageBubbleInputs in;
        w.window.show();
        devserver::SeedAttachment video{"VIDEO", 640, 360, 0, false, 61'400};
        in.message = room.post({video});
        QVERIFY(!in.message.media[0].thumbUrl);
        bubble.bind(in);
        bubble.resize(600, bubble.heightForWidth(600));
        const auto tiles = tilesOf(bubble);
        QCOMPARE(tiles.size(), std::size_t(1));
        QCOMPARE(tiles[0]->state(), MediaTile::State::darkBox);
        QCOMPARE(tiles[0]->width() * 3, tiles[0]->height() * 4);
        QCOMPARE(
            bubble
                .findChild<VideoThumbOverlay*>(QStringLiteral("duration-") + in.message.media[0].id)
                ->durationText(),
            QStringLiteral("1:01"));
        QCOMPARE(room.downloads(), 0);
    }

    // A file first gives its row: name, size, the open tap, the progress circle while it
    // is fetched; a photo after it is not shown.
    void fileRow() {
        MediaRoom room;
        ThemedWindow w(true);
        MessageBubble bubble(room.context(), &w.window);
        w.window.show();
        MessageBubbleInputs in;
        devserver::SeedAttachment file{"FILE"};
        file.name = QStringLiteral("Тайлан.pdf");
        file.fileSize = 1536;
        in.message = room.post({file, {}});
        int opens = 0;
        in.onOpenFile = [&] {
            ++opens;
        };
        bubble.bind(in);
        bubble.resize(600, bubble.heightForWidth(600));
        auto* row = bubble.findChild<FileRow*>(QStringLiteral("file-") + in.message.media[0].id);
        QVERIFY(row && row->isVisibleTo(&bubble));
        QCOMPARE(row->sizeText(), QStringLiteral("2 KB"));
        QCOMPARE(row->accessibleName(), QStringLiteral("Тайлан.pdf, 2 KB"));
        QVERIFY(tilesOf(bubble).empty());
        QVERIFY(row->width() <= kMediaWidth);
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(opens, 1);
        QVERIFY(!row->downloading());
        in.openingFile = true;
        bubble.bind(in);
        QVERIFY(row->downloading());
        // No text line for a file without a caption.
        QVERIFY(!bubble.findChild<BubbleTextView*>(QStringLiteral("messageText"))
                     ->isVisibleTo(&bubble));
    }

    void uploadProgress_data() {
        QTest::addColumn<bool>("withProgress");
        QTest::addColumn<bool>("withWait");
        QTest::newRow("no progress yet") << false << false;
        QTest::newRow("progress") << true << false;
        QTest::newRow("progress and wait") << true << true;
    }
    // A pending message shows its local files, the bar only once there is a value, and
    // the wait line under it.
    void uploadProgress() {
        QFETCH(bool, withProgress);
        QFETCH(bool, withWait);
        ThemedWindow w;
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("p.bmp"));
        {
            QFile out(photo);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(devserver::seedPictureBytes(40, 30, 0x336699));
        }
        MessageBubble bubble({}, &w.window);
        w.window.show();
        MessageBubbleInputs in;
        in.message = textMessage(QStringLiteral("up"), QString(), false);
        in.mine = true;
        PendingUpload image;
        image.attachment.kind = ChatMediaKind::image;
        image.attachment.path = photo;
        PendingUpload video;
        video.attachment.kind = ChatMediaKind::video;
        video.attachment.path = dir.filePath(QStringLiteral("gone.mp4"));
        video.attachment.durationMs = 5'000;
        in.message.uploads = {image, video};
        if (withProgress) {
            in.uploadProgress = 0.4;
        }
        if (withWait) {
            in.uploadWait =
                UploadWait{core::Timestamp::now().plus(std::chrono::hours(1)), true, false};
        }
        bubble.bind(in);
        bubble.resize(500, bubble.heightForWidth(500));
        auto* bar = bubble.findChild<UploadProgressBar*>(QStringLiteral("uploadProgress"));
        QCOMPARE(bar->isVisibleTo(&bubble), withProgress);
        if (withProgress) {
            QCOMPARE(bar->value(), 0.4);
            QCOMPARE(bar->width(), kMediaWidth);
        }
        QVERIFY(bubble.findChild<QWidget*>(QStringLiteral("local-0"))->isVisibleTo(&bubble));
        auto* duration = bubble.findChild<VideoThumbOverlay*>(QStringLiteral("duration-local-1"));
        QVERIFY(duration && duration->isVisibleTo(&bubble));
        QCOMPARE(duration->durationText(), QStringLiteral("0:05"));
        auto* wait = bubble.findChild<BubbleTextView*>(QStringLiteral("uploadWait"));
        QCOMPARE(wait->isVisibleTo(&bubble), withWait);
        if (withWait) {
            QVERIFY(wait->text().startsWith(
                QStringLiteral("Today's upload limit is used up. Sending again at ")));
            QVERIFY(wait->geometry().top() >=
                    bar->mapTo(bubble.findChild<QWidget*>(QStringLiteral("bubble-up")),
                               QPoint(0, bar->height()))
                        .y());
        }
        // Once sent, the local previews go.
        in.message.uploads.clear();
        in.uploadProgress.reset();
        in.uploadWait.reset();
        bubble.bind(in);
        QVERIFY(!bar->isVisibleTo(&bubble));
        QVERIFY(!bubble.findChild<QWidget*>(QStringLiteral("local-0"))->isVisibleTo(&bubble));
    }
};

QTEST_MAIN(TstBubbleMedia)
#include "tst_bubble_media.moc"
