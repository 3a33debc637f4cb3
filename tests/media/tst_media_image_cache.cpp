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

// Members initialise in the order they are declared, so `cacheRoot` has to stay above `cache`, and
// `cache` above `loader`, which is built from it.
struct ImageWorld : MediaWorld {
    QString cacheRoot = dir.filePath(QStringLiteral("cache"));
    // The lambda holds its own copy of the root path, so it doesn't depend on the member staying
    // unchanged.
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

// A file that can't be opened reads as empty, so a missing picture fails the comparison with its
// bytes instead of stopping the test.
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
        // The path is built from the root, the cache's folder and the name derived from the key;
        // nothing of the link goes into it.
        QCOMPARE(first,
                 QDir(w.cacheRoot)
                     .filePath(QStringLiteral("orbelinMedia/") + MediaCache::fileNameFor(key)));
        // The equal path alone would also fit a second download written over the first file; the
        // count of 1 rules that out.
        QCOMPARE(await(w.loader.load(key, linkB)), first);
        QCOMPARE(w.downloads(), 1);
    }

    // The reverse of the case above: one link under the keys of "x" and "y" shares nothing, so it
    // costs two downloads and leaves two objects.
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
        // Exactly 30 days since the last use still counts as a hit; the later step of 30 days and
        // 1 ms is the first miss.
        w.clock.advance(30 * 24h);
        await(w.loader.load(key, image.url));
        QCOMPARE(w.downloads(), 1);  // used again just in time: kept, its time moves on
        w.clock.advance(30 * 24h + 1ms);
        // This load does reach the server, so it takes a newly signed link; the hit before it
        // could use the old one.
        await(w.loader.load(key, w.linkOf(image.id)));
        QCOMPARE(w.downloads(), 2);
    }

    void refusedLinksStoreNothing() {
        ImageWorld w;
        const media::MediaFile image = w.seed(patternBytes(1000), "IMAGE", std::nullopt);
        QString plain = image.url;
        // Only the scheme changes, so the refusal can't come from a wrong host, path or signature.
        plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        QVERIFY_THROWS_EXCEPTION(core::ApiError,
                                 await(w.loader.load(mediaCacheKey(image.id), plain)));
        // Moves the server's clock on by 3,600,005, past the life of the link, which is then sent
        // unchanged.
        w.server().clock().advance(3600 * 1000 + 5);
        QVERIFY_THROWS_EXCEPTION(core::ApiError,
                                 await(w.loader.load(mediaCacheKey(image.id), image.url)));
        // Both attempts used the same key, and neither may leave an entry that a later load would
        // take for a hit.
        QCOMPARE(w.cache.objectCount(), 0);
    }

    // 500 objects at most: the least recently used goes first, its file with it.
    void objectLimitDropsTheLeastRecentlyUsed() {
        ImageWorld w;
        QStringList paths;
        for (int i = 0; i < 500; ++i) {
            paths.append(await(w.cache.putFile(QStringLiteral("k%1").arg(i), "x")));
            // Gives each object its own time of use, k0 at 0 ms up to k499 at 499 ms; with equal
            // times the oldest would be ambiguous.
            w.clock.advance(1ms);
        }
        // Reading counts as a use: k0 moves from 0 ms to 500 ms, which leaves k1, at 1 ms, as the
        // oldest when k500 arrives as object 501.
        QVERIFY(await(w.cache.getFile(QStringLiteral("k0"))));  // used again: now the newest
        w.clock.advance(1ms);
        await(w.cache.putFile(QStringLiteral("k500"), "y"));
        QCOMPARE(w.cache.objectCount(), 500);
        QVERIFY(await(w.cache.getFile(QStringLiteral("k0"))));
        QVERIFY(!await(w.cache.getFile(QStringLiteral("k1"))));
        // `paths` is filled in key order, so index 1 is the file of k1.
        QVERIFY(!QFileInfo::exists(paths[1]));
        QVERIFY(await(w.cache.getFile(QStringLiteral("k2"))));
    }

    // Emptying removes every object, stray files too (the sign-out cleanup must leave no
    // picture of the account behind).
    void emptyLeavesNothing() {
        ImageWorld w;
        await(w.cache.putFile(QStringLiteral("a"), "1"));
        const QString folder = QDir(w.cacheRoot).filePath(QStringLiteral("orbelinMedia"));
        // The file is made behind the cache's back, so it has no entry there; the earlier
        // `putFile` has to come first, because opening a QFile doesn't create its folder.
        QFile stray(QDir(folder).filePath(QStringLiteral("stray.bin")));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        await(w.cache.empty());
        QCOMPARE(w.cache.objectCount(), 0);
        // The comparison is exact: orbelinMedia.json is the one file that may remain, and any
        // other name in the list fails the test.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 QStringList{QStringLiteral("orbelinMedia.json")});
    }
};

QTEST_GUILESS_MAIN(TestMediaImageCache)
#include "tst_media_image_cache.moc"
