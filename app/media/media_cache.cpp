/*
 * Stores image bytes as files in one folder and tracks them in an index held in memory and
 * mirrored to a JSON file. Operations on objects start with load(), which reads the index once,
 * deletes files it does not name and evicts old objects. putFile writes the object before the
 * index, so a crash in between leaves just a stray file for the next load. A hit in getFile only
 * marks the index dirty; its new time reaches the disk with a later save or in the destructor.
 * Nothing here locks, so calls must not overlap on several threads.
 */
#include "media/media_cache.h"

#include "core/base/json.h"
#include "core/files/atomic_file.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace orbelin::media {

QString mediaCacheKey(const QString& mediaId) {
    return QStringLiteral("media:") + mediaId;
}

QString MediaCacheFileSystem::folder() const {
    const QString path = QDir(appCacheFolder_()).filePath(cacheName_);
    // mkpath also succeeds when the folder exists, so a folder removed while the program runs is
    // created again on the next call.
    if (!QDir().mkpath(path)) {
        throw core::FileAccessError("media cache folder not created");
    }
    return path;
}

QString MediaCacheFileSystem::createFile(const QString& fileName) const {
    return QDir(folder()).filePath(fileName);
}

// The records mean nothing until loaded is set, which is why the methods that use them call load()
// first.
struct MediaCache::Index {
    struct Record {
        QString file;  // a plain name inside the storage folder
        std::int64_t touchedMs = 0;
    };
    bool loaded = false;
    bool dirty = false;  // uses not yet written; written with the next change
    QHash<QString, Record> records;
};

namespace {

// Index entries come from disk: only plain names inside the folder are accepted.
bool isPlainName(const QString& name) {
    // These names are joined to the folder and later deleted, so a damaged entry such as "../x"
    // must not lead out of it.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// Cache files may be lost on a power cut (the cache then starts afresh), so they are written
// without syncing to disk: a synced write per shown image would stall the UI thread.
void writeCacheFile(const QString& path, const QByteArray& bytes) {
    // The partial file lies beside the target, so the rename stays within one file system.
    const QString partial = path + QStringLiteral(".part");
    QFile file(partial);
    // The flush matters because a buffered write may report its error only then.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        QFile::remove(partial);
        throw core::FileAccessError("media cache file not written");
    }
    // Closed before the rename, since Windows does not normally rename an open file.
    file.close();
    std::error_code error;
    // Replaces an existing target, which QFile::rename would refuse to do.
    std::filesystem::rename(partial.toStdU16String(), path.toStdU16String(), error);
    if (error) {
        QFile::remove(partial);
        throw core::FileAccessError("media cache file not written");
    }
}

bool removeIfPresent(const QString& path) {
    const QFileInfo info(path);
    // A dangling link reports exists() as false, so it is asked for separately. An absent file
    // counts as removed.
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    return QFile::remove(path);
}

}  // namespace

// Touches no disk; the index is read on first use. The clock is kept by reference and must outlive
// its use here.
MediaCache::MediaCache(MediaCacheConfig config, MediaCacheFileSystem storage,
                       const core::Clock& clock)
    : config_(std::move(config))
    , storage_(std::move(storage))
    , clock_(clock)
    , index_(std::make_unique<Index>()) {}

MediaCache::~MediaCache() {
    if (index_->loaded && index_->dirty) {
        try {
            save();
        } catch (...) {
            // Only recent uses are lost; objects may then go a little early.
        }
    }
}

void MediaCache::load() {
    if (index_->loaded) {
        return;
    }
    const QString folder = storage_.folder();
    const QString indexName = config_.key + QStringLiteral(".json");
    // Filled apart from the index: one bad entry discards the records read before it, and their
    // files, now unnamed, are deleted below.
    QHash<QString, Index::Record> records;
    try {
        const std::optional<QByteArray> text =
            core::readWholeFile(QDir(folder).filePath(indexName));
        if (text) {
            const core::Json root = core::json::parse(*text);
            for (const core::Json& item : core::json::reqArray(root, "objects")) {
                const QString key = core::json::reqString(item, "key");
                const QString file = core::json::reqString(item, "file");
                // A record naming the index file itself would let eviction delete the index.
                if (isPlainName(file) && file != indexName) {
                    records.insert(key, {file, core::json::reqInt(item, "touched")});
                }
            }
        }
    } catch (const std::exception&) {
        records.clear();  // an unreadable index starts the cache afresh
    }
    index_->records = std::move(records);
    // If folder() throws above, this stays false and the next call tries again.
    index_->loaded = true;

    // Files no record names (a crash between writing a file and the index) are dropped.
    QSet<QString> named;
    for (const Index::Record& record : std::as_const(index_->records)) {
        named.insert(record.file);
    }
    const QDir dir(folder);
    const QStringList present = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : present) {
        // This also clears leftover ".part" files. The folder must belong to this cache alone,
        // because any file it does not know is deleted.
        if (name != indexName && !named.contains(name)) {
            QFile::remove(dir.filePath(name));
        }
    }
    evict();
}

void MediaCache::save() {
    core::Json objects = core::Json::array();
    for (auto it = index_->records.cbegin(); it != index_->records.cend(); ++it) {
        objects.push_back({{"key", it.key().toStdString()},
                           {"file", it->file.toStdString()},
                           {"touched", it->touchedMs}});
    }
    const core::Json root = {{"version", 1}, {"objects", std::move(objects)}};
    writeCacheFile(storage_.createFile(config_.key + QStringLiteral(".json")),
                   core::json::dumpBytes(root));
    // Cleared after the write, so a failed save leaves the changes marked as unwritten.
    index_->dirty = false;
}

void MediaCache::evict() {
    const std::int64_t nowMs = clock_.now().millis();
    const std::int64_t staleMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(config_.stalePeriod).count();
    const QDir dir(storage_.folder());
    bool changed = false;
    for (auto it = index_->records.begin(); it != index_->records.end();) {
        // Strictly greater: with the default of 30 days an object goes after more than
        // 2,592,000,000 ms without use.
        if (nowMs - it->touchedMs > staleMs) {
            // The result is ignored: the record goes even if the file stays, and the sweep of a
            // later load tries that file again.
            removeIfPresent(dir.filePath(it->file));
            it = index_->records.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (index_->records.size() > config_.maxObjects) {
        std::vector<std::pair<std::int64_t, QString>> byUse;
        for (auto it = index_->records.cbegin(); it != index_->records.cend(); ++it) {
            byUse.emplace_back(it->touchedMs, it.key());
        }
        // Pairs sort by time and then by key, so the least recently used come first. With 503
        // records and a limit of 500, the first three go.
        std::sort(byUse.begin(), byUse.end());
        const qsizetype excess = index_->records.size() - config_.maxObjects;
        for (qsizetype i = 0; i < excess; ++i) {
            const QString& key = byUse[static_cast<size_t>(i)].second;
            removeIfPresent(dir.filePath(index_->records.value(key).file));
            index_->records.remove(key);
        }
        changed = true;
    }
    if (changed) {
        // Only marked here; putFile saves right afterwards, while after load() the change waits
        // for a later save or the destructor.
        index_->dirty = true;
    }
}

int MediaCache::objectCount() {
    load();
    return static_cast<int>(index_->records.size());
}

QCoro::Task<std::optional<QString>> MediaCache::getFile(QString key) {
    load();
    const auto it = index_->records.find(key);
    if (it == index_->records.end()) {
        co_return std::nullopt;
    }
    const std::int64_t nowMs = clock_.now().millis();
    const std::int64_t staleMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(config_.stalePeriod).count();
    const QString path = storage_.createFile(it->file);
    // evict() runs only on load and putFile, so the age is tested again for a long session. The
    // file may also have vanished from outside.
    if (nowMs - it->touchedMs > staleMs || !QFileInfo(path).isFile()) {
        removeIfPresent(path);
        index_->records.erase(it);
        save();
        co_return std::nullopt;
    }
    it->touchedMs = nowMs;
    // Not saved here, so showing an image costs no index write.
    index_->dirty = true;
    co_return path;
}

// A SHA-256 digest is 32 bytes, so the name has 64 characters however long the key is.
QString MediaCache::fileNameFor(const QString& key) {
    // Keys hold any text (media ids from the server); file names only hex digits.
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<QString> MediaCache::putFile(QString key, QByteArray bytes) {
    load();
    const QString name = fileNameFor(key);
    const QString path = storage_.createFile(name);
    writeCacheFile(path, bytes);  // replaces an older object of the key in one rename
    const auto old = index_->records.constFind(key);
    // A record read from disk may name another plain file than the hash. If the names match, the
    // rename has already replaced the old bytes.
    if (old != index_->records.constEnd() && old->file != name) {
        removeIfPresent(storage_.createFile(old->file));
    }
    // Inserted before evict() so that the new object counts towards the limit, and saved last so
    // that the index on disk reflects both steps.
    index_->records.insert(key, {name, clock_.now().millis()});
    evict();
    save();
    co_return path;
}

QCoro::Task<void> MediaCache::empty() {
    // Raised before anything can throw, so a caller comparing epochs notices the change even when
    // clearing fails.
    ++epoch_;
    load();
    const QDir dir(storage_.folder());
    for (auto it = index_->records.begin(); it != index_->records.end();) {
        if (!removeIfPresent(dir.filePath(it->file))) {
            // The index is saved before throwing so that it no longer lists the files already
            // deleted. The record that failed stays and can be tried again.
            index_->dirty = true;
            save();
            throw core::FileAccessError("cached file not deleted");
        }
        it = index_->records.erase(it);
    }
    save();
    const QString indexName = config_.key + QStringLiteral(".json");
    // Files without a record go as well; unlike the sweep in load(), a failure is reported here.
    const QStringList present = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : present) {
        if (name != indexName && !QFile::remove(dir.filePath(name))) {
            throw core::FileAccessError("cached file not deleted");
        }
    }
    co_return;
}

}  // namespace orbelin::media
