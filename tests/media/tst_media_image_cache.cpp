// Network images through the media cache against the dev server: the key is the media id,
// so a refreshed link finds the stored bytes; limits on virtual time.
#include "core/api/api_error.h"
#include "media/media_cache.h"
#include "media/media_image_loader.h"
#include "media_world.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using namespace std::chrono_literals;
using media::MediaCache;
using media::mediaCacheKey;

namespace {

struct ImageWorld : MediaWorld {
    QString cacheRoot = dir.filePath(QStringLiteral("cache"));
    MediaCache cache{media::MediaCacheConfig{},
                     media::MediaCacheFileSystem(QStringLiteral("orbelinMedia"),
                                                 [root = cacheRoot] { return root; }),
                     clock};
    media::MediaImageLoader loader{cache, storage};

    // A fresh signed link of the media (the server's clock moves on, so the text differs).
    QString linkOf(const QString& id) {
        server().clock().advance(1);
        return QString::fromStdString(
            server().chats().state().mediaItemJson(id, dev.baseUrl().toString())["url"]);
    }
};

devserver::Fault slowDownload(int chunkBytes = 2000, int delayMs = 60) {
    devserver::Fault slow;
    slow.method = QStringLiteral("GET");
    slow.path = QStringLiteral("/media-files/*");
    slow.chunkBytes = chunkBytes;
    slow.chunkDelayMs = delayMs;
    return slow;
}

bool isCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const core::ApiError& e) {
        return e.kind() == core::ApiErrorKind::cancelled;
    } catch (...) {
        return false;
    }
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestMediaImageCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hitByIdAfterLinkChange() {
        ImageWorld w;
        const QByteArray bytes = patternBytes(40'000, 3);
        const media::MediaFile image = w.seed(bytes, "IMAGE", std::nullopt);
        const QString linkA = image.url;
        const QString linkB = w.linkOf(image.id);
        QVERIFY(linkA != linkB);

        const QString key = mediaCacheKey(image.id);
        const QString first = await(w.loader.load(key, linkA));
        QCOMPARE(contentOf(first), bytes);
        QCOMPARE(first,
                 QDir(w.cacheRoot)
                     .filePath(QStringLiteral("orbelinMedia/") + MediaCache::fileNameFor(key)));
        QCOMPARE(await(w.loader.load(key, linkB)), first);
        QCOMPARE(w.downloads(), 1);
    }

    void sameLinkTwoIdsIsCachedTwice() {
        ImageWorld w;
        const media::MediaFile image = w.seed(patternBytes(1000), "IMAGE", std::nullopt);
        const QString a = await(w.loader.load(mediaCacheKey(QStringLiteral("x")), image.url));
        const QString b = await(w.loader.load(mediaCacheKey(QStringLiteral("y")), image.url));
        QVERIFY(a != b);
        QCOMPARE(w.downloads(), 2);
        QCOMPARE(w.cache.objectCount(), 2);
    }

    void fetchedAgainAfterThirtyDaysUnused() {
        ImageWorld w;
        const media::MediaFile image = w.seed(patternBytes(1000), "IMAGE", std::nullopt);
        const QString key = mediaCacheKey(image.id);
        await(w.loader.load(key, image.url));
        w.clock.advance(30 * 24h);
        await(w.loader.load(key, image.url));
        QCOMPARE(w.downloads(), 1);  // used again just in time: kept, its time moves on
        w.clock.advance(30 * 24h + 1ms);
        await(w.loader.load(key, w.linkOf(image.id)));
        QCOMPARE(w.downloads(), 2);
    }

    void refusedLinksStoreNothing() {
        ImageWorld w;
        const media::MediaFile image = w.seed(patternBytes(1000), "IMAGE", std::nullopt);
        QString plain = image.url;
        plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        QVERIFY_THROWS_EXCEPTION(core::ApiError,
                                 await(w.loader.load(mediaCacheKey(image.id), plain)));
        w.server().clock().advance(3600 * 1000 + 5);
        QVERIFY_THROWS_EXCEPTION(core::ApiError,
                                 await(w.loader.load(mediaCacheKey(image.id), image.url)));
        QCOMPARE(w.cache.objectCount(), 0);
    }

    // 500 objects at most: the least recently used goes first, its file with it.
    void objectLimitDropsTheLeastRecentlyUsed() {
        ImageWorld w;
        QStringList paths;
        for (int i = 0; i < 500; ++i) {
            paths.append(await(w.cache.putFile(QStringLiteral("k%1").arg(i), "x")));
            w.clock.advance(1ms);
        }
        QVERIFY(await(w.cache.getFile(QStringLiteral("k0"))));  // used again: now the newest
        w.clock.advance(1ms);
        await(w.cache.putFile(QStringLiteral("k500"), "y"));
        QCOMPARE(w.cache.objectCount(), 500);
        QVERIFY(await(w.cache.getFile(QStringLiteral("k0"))));
        QVERIFY(!await(w.cache.getFile(QStringLiteral("k1"))));
        QVERIFY(!QFileInfo::exists(paths[1]));
        QVERIFY(await(w.cache.getFile(QStringLiteral("k2"))));
    }

    // Emptying removes every object, stray files too, and a fetch that was running then
    // stores nothing (the sign-out cleanup must leave no picture of the account behind).
    void emptyLeavesNothing() {
        ImageWorld w;
        const media::MediaFile image = w.seed(patternBytes(20'000), "IMAGE", std::nullopt);
        await(w.cache.putFile(QStringLiteral("a"), "1"));
        const QString folder = QDir(w.cacheRoot).filePath(QStringLiteral("orbelinMedia"));
        QFile stray(QDir(folder).filePath(QStringLiteral("stray.bin")));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        w.server().faults().add(slowDownload());
        const auto late = startTask(w.loader.load(mediaCacheKey(image.id), image.url));
        QVERIFY(pumpUntil([&] { return w.downloads() == 1; }));
        await(w.cache.empty());
        QCOMPARE(w.cache.objectCount(), 0);
        QVERIFY(pumpUntil([&] { return late->done; }));
        QVERIFY(isCancelled(late->error));
        QCOMPARE(w.cache.objectCount(), 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 QStringList{QStringLiteral("orbelinMedia.json")});
    }

    // Two callers of one key share one fetch; one caller giving up leaves it to the other.
    void fetchesOfOneKeyAreShared() {
        ImageWorld w;
        const QByteArray bytes = patternBytes(30'000, 5);
        const media::MediaFile image = w.seed(bytes, "IMAGE", std::nullopt);
        const QString key = mediaCacheKey(image.id);
        w.server().faults().add(slowDownload());
        auto gone = core::CancelToken::create();
        const auto first = startTask(w.loader.load(key, image.url, gone));
        const auto second = startTask(w.loader.load(key, image.url));
        QCOMPARE(w.loader.runningCount(), 1);
        QVERIFY(pumpUntil([&] { return w.downloads() == 1; }));
        gone->cancel(QStringLiteral("media tile rebound"));
        QVERIFY(pumpUntil([&] { return first->done; }));
        QVERIFY(isCancelled(first->error));
        QVERIFY(pumpUntil([&] { return second->done; }));
        QVERIFY(!second->error);
        QCOMPARE(contentOf(*second->value), bytes);
        QCOMPARE(w.loader.runningCount(), 0);
        QCOMPARE(await(w.loader.load(key, w.linkOf(image.id))), *second->value);
        QCOMPARE(w.downloads(), 1);
    }

    // When every caller has cancelled, the fetch stops and stores nothing.
    void fetchStopsWhenEveryCallerLeft() {
        ImageWorld w;
        const media::MediaFile image = w.seed(patternBytes(30'000), "IMAGE", std::nullopt);
        const QString key = mediaCacheKey(image.id);
        w.server().faults().add(slowDownload());
        auto a = core::CancelToken::create();
        auto b = core::CancelToken::create();
        const auto first = startTask(w.loader.load(key, image.url, a));
        const auto second = startTask(w.loader.load(key, image.url, b));
        QVERIFY(pumpUntil([&] { return w.downloads() == 1; }));
        a->cancel(QStringLiteral("media tile rebound"));
        QCOMPARE(w.loader.runningCount(), 1);
        b->cancel(QStringLiteral("media tile gone"));
        QVERIFY(pumpUntil([&] { return first->done && second->done; }));
        QVERIFY(isCancelled(first->error) && isCancelled(second->error));
        QVERIFY(pumpUntil([&] { return w.loader.runningCount() == 0; }));
        QCOMPARE(w.cache.objectCount(), 0);
        await(w.loader.load(key, image.url));
        QCOMPARE(w.downloads(), 2);
    }

    // The only caller leaves and asks again at once (a tile resized): the new load does
    // not share the cancellation of the one that is ending.
    void askingAgainAfterLeavingLoads() {
        ImageWorld w;
        const QByteArray bytes = patternBytes(30'000, 9);
        const media::MediaFile image = w.seed(bytes, "IMAGE", std::nullopt);
        const QString key = mediaCacheKey(image.id);
        w.server().faults().add(slowDownload());
        auto first = core::CancelToken::create();
        const auto left = startTask(w.loader.load(key, image.url, first));
        QVERIFY(pumpUntil([&] { return w.downloads() == 1; }));
        first->cancel(QStringLiteral("media tile resized"));
        const QString path = await(w.loader.load(key, image.url));
        QVERIFY(isCancelled(left->error));
        QCOMPARE(contentOf(path), bytes);
    }

    // Destroying the loader ends its fetches; nothing is stored afterwards.
    void destroyedLoaderStoresNothing() {
        ImageWorld w;
        const media::MediaFile image = w.seed(patternBytes(30'000), "IMAGE", std::nullopt);
        w.server().faults().add(slowDownload());
        auto loader = std::make_unique<media::MediaImageLoader>(w.cache, w.storage);
        const auto load = startTask(loader->load(mediaCacheKey(image.id), image.url));
        QVERIFY(pumpUntil([&] { return w.downloads() == 1; }));
        loader.reset();
        QVERIFY(pumpUntil([&] { return load->done; }));
        QVERIFY(load->error);
        QTest::qWait(100);
        QCOMPARE(w.cache.objectCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMediaImageCache)
#include "tst_media_image_cache.moc"
