/*
 * Exercises MediaCache on real files in a temporary folder, with a virtual clock so that weeks
 * pass at once. Before each test init() wipes the cache folder and makes a new clock; makeCache()
 * then opens a cache on that folder. A second makeCache() within a test plays the part of an
 * application restart, because the new cache can learn of earlier entries only from disk. Tests
 * look both at what the cache answers and at what lies in the folder, and some plant an index or
 * extra files by hand first.
 */
#include "core/base/clock.h"
#include "core/files/atomic_file.h"
#include "media/media_cache.h"
#include "support/async_test.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::platform;
using orbelin::core::FileAccessError;
using orbelin::core::readWholeFile;
using orbelin::core::writeFileAtomically;
using orbelin::media::MediaCache;
using orbelin::media::MediaCacheConfig;
using orbelin::media::MediaCacheFileSystem;
using orbelin::media::mediaCacheKey;
using namespace std::chrono_literals;
using orbelin::test::await;

namespace {

// 24h converts to 86,400,000 ms without loss, so sums such as 10 * kDay + 1ms stay exact.
constexpr std::chrono::milliseconds kDay = 24h;

}  // namespace

class TestMediaCache : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Null until init() has run; makeCache() dereferences it. Each init() replaces it, so a cache
    // must not outlive the test that made it.
    std::unique_ptr<core::VirtualClock> clock_;

    QString cacheRoot() const { return dir_.filePath(QStringLiteral("cache")); }
    QString storageFolder() const {
        return QDir(cacheRoot()).filePath(QStringLiteral("orbelinMedia"));
    }

    std::unique_ptr<MediaCache> makeCache(MediaCacheConfig config = {}) {
        const QString root = cacheRoot();
        return std::make_unique<MediaCache>(
            config, MediaCacheFileSystem(QStringLiteral("orbelinMedia"), [root] { return root; }),
            *clock_);
    }

    // Relies on the index being on disk: an index and three objects give 4 - 1 = 3, while a
    // missing or empty folder would give -1. Subfolders are not counted.
    int cachedFileCount() const {
        return int(QDir(storageFolder()).entryList(QDir::Files).size()) - 1;  // minus the index
    }

private Q_SLOTS:
    void init() {
        // QDir reports success for a folder that does not exist, so this holds before the first
        // test too.
        QVERIFY(QDir(cacheRoot()).removeRecursively());
        clock_ = std::make_unique<core::VirtualClock>();
    }

    void keyAndConfiguration() {
        QCOMPARE(mediaCacheKey(QStringLiteral("a/b:c")), QStringLiteral("media:a/b:c"));
        const MediaCacheConfig config;
        QCOMPARE(config.key, QStringLiteral("orbelinMedia"));
        QCOMPARE(config.maxObjects, 500);
        // 30 days of 86,400 s each; the staleness tests below step right up to this limit and just
        // past it.
        QCOMPARE(config.stalePeriod, std::chrono::seconds(2'592'000));
    }

    void storesUnderTheCacheFolder() {
        auto cache = makeCache();
        const QString key = mediaCacheKey(QStringLiteral("m1"));
        QVERIFY(!await(cache->getFile(key)));
        const QString path = await(cache->putFile(key, "jpeg bytes"));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(storageFolder()).absoluteFilePath());
        QCOMPARE(await(cache->getFile(key)), std::optional<QString>(path));
        QCOMPARE(*readWholeFile(path), QByteArray("jpeg bytes"));

        // Replacing an object leaves one file.
        const QString newer = await(cache->putFile(key, "newer"));
        QCOMPARE(*readWholeFile(*await(cache->getFile(key))), QByteArray("newer"));
        // The cache may reuse the file name or choose another; the old path may exist only if it
        // is also the new one.
        QVERIFY(!QFile::exists(path) || path == newer);
        QCOMPARE(cachedFileCount(), 1);
    }

    void survivesARestart() {
        const QString key = mediaCacheKey(QStringLiteral("m1"));
        QString path;
        {
            // The inner scope destroys this cache before the next one opens the folder, so the two
            // never work on it at once.
            auto cache = makeCache();
            path = await(cache->putFile(key, "bytes"));
        }
        auto again = makeCache();
        QCOMPARE(await(again->getFile(key)), std::optional<QString>(path));
        QCOMPARE(again->objectCount(), 1);
    }

    void staleAfterThirtyDaysWithoutUse() {
        auto cache = makeCache();
        const QString used = mediaCacheKey(QStringLiteral("used"));
        const QString idle = mediaCacheKey(QStringLiteral("idle"));
        await(cache->putFile(used, "a"));
        const QString idlePath = await(cache->putFile(idle, "b"));
        clock_->advance(20 * kDay);
        QVERIFY(await(cache->getFile(used)));  // a use restarts its period
        // The idle entry is now 30 days and 1 ms old, just past the limit. The used one was last
        // read on day 20, so its age is 10 days and 1 ms.
        clock_->advance(10 * kDay + 1ms);
        QVERIFY(!await(cache->getFile(idle)));
        // Answering "not found" is not enough: the stale file must have left the disk as well.
        QVERIFY(!QFile::exists(idlePath));
        QVERIFY(await(cache->getFile(used)));
    }

    void freshForExactlyThirtyDays() {
        auto cache = makeCache();
        await(cache->putFile(mediaCacheKey(QStringLiteral("x")), "x"));
        // With the extra 1 ms of the test above, this fixes the boundary: an age equal to the
        // period is still fresh.
        clock_->advance(30 * kDay);
        QVERIFY(await(cache->getFile(mediaCacheKey(QStringLiteral("x")))));
    }

    void leastRecentlyUsedGoBeyondTheLimit() {
        MediaCacheConfig config;
        config.maxObjects = 3;
        auto cache = makeCache(config);
        for (const char* id : {"a", "b", "c"}) {
            await(cache->putFile(mediaCacheKey(QString::fromLatin1(id)), id));
            // Without a step between uses they would share one timestamp and the least recent
            // would not be defined.
            clock_->advance(1min);
        }
        // Uses now stand at b 1 min, c 2 min, a 3 min. Adding d at 4 min makes four objects for a
        // limit of three, so b has to go although a was stored first.
        QVERIFY(await(cache->getFile(mediaCacheKey(QStringLiteral("a")))));
        clock_->advance(1min);
        await(cache->putFile(mediaCacheKey(QStringLiteral("d")), "d"));
        QCOMPARE(cache->objectCount(), 3);
        QVERIFY(!await(cache->getFile(mediaCacheKey(QStringLiteral("b")))));
        for (const char* id : {"a", "c", "d"}) {
            QVERIFY(await(cache->getFile(mediaCacheKey(QString::fromLatin1(id)))));
        }
        QCOMPARE(cachedFileCount(), 3);
    }

    void emptyDeletesEverything() {
        auto cache = makeCache();
        await(cache->putFile(mediaCacheKey(QStringLiteral("a")), "a"));
        await(cache->putFile(mediaCacheKey(QStringLiteral("b")), "b"));
        // No index entry names this file, so deleting only the listed objects would leave it
        // behind and the count below would be 1.
        writeFileAtomically(QDir(storageFolder()).filePath(QStringLiteral("stray")), "left over");
        await(cache->empty());
        QCOMPARE(cache->objectCount(), 0);
        QCOMPARE(cachedFileCount(), 0);
        QVERIFY(!await(cache->getFile(mediaCacheKey(QStringLiteral("a")))));
        auto again = makeCache();  // the index records are gone too
        QCOMPARE(again->objectCount(), 0);
    }

    void emptyReportsAFailure() {
        auto cache = makeCache();
        const QString path = await(cache->putFile(mediaCacheKey(QStringLiteral("a")), "a"));
        // A non-empty folder where the cached file was cannot be deleted as a file.
        QVERIFY(QFile::remove(path));
        writeFileAtomically(QDir(path).filePath(QStringLiteral("inside")), "x");
        QVERIFY_THROWS_EXCEPTION(FileAccessError, await(cache->empty()));
    }

    void unreadableIndexStartsAfresh() {
        {
            auto cache = makeCache();
            await(cache->putFile(mediaCacheKey(QStringLiteral("a")), "a"));
        }
        // Written after the first cache is gone, so nothing that cache saves can replace the
        // broken index.
        writeFileAtomically(QDir(storageFolder()).filePath(QStringLiteral("orbelinMedia.json")),
                            "{ not json");
        auto cache = makeCache();
        QCOMPARE(cache->objectCount(), 0);
        QCOMPARE(cachedFileCount(), 0);  // the unlisted file is dropped
    }

    void indexNamesOnlyFilesInsideTheFolder() {
        const QString outside = dir_.filePath(QStringLiteral("keep.txt"));
        writeFileAtomically(outside, "mine");
        // No cache has run in this test yet, so the folder for the planted index has to be made
        // here.
        QDir().mkpath(storageFolder());
        writeFileAtomically(
            QDir(storageFolder()).filePath(QStringLiteral("orbelinMedia.json")),
            R"({"version":1,"objects":[{"key":"media:x","file":"../../keep.txt","touched":1700000000000}]})");
        // The two ".." steps lead from cache/orbelinMedia up to dir_, so the entry points at the
        // real keep.txt. It has to be dropped on loading, and empty() must then leave that file
        // alone.
        auto cache = makeCache();
        QCOMPARE(cache->objectCount(), 0);
        await(cache->empty());
        QVERIFY(QFile::exists(outside));
    }
};

QTEST_GUILESS_MAIN(TestMediaCache)
#include "tst_media_cache.moc"
