#pragma once

#include "core/base/clock.h"
#include "platform/adapters/directory_function.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace orbelin::media {

// The cache key of a media image: stable while its expiring download link changes.
QString mediaCacheKey(const QString& mediaId);

struct MediaCacheConfig {
    QString key = QStringLiteral("orbelinMedia");
    int maxObjects = 500;
    std::chrono::seconds stalePeriod{30 * 24 * 3600};
};

// Where the desktop cache keeps its files: "<application cache folder>/<cache name>".
class MediaCacheFileSystem {
public:
    MediaCacheFileSystem(QString cacheName, platform::DirectoryFunction appCacheFolder)
        : cacheName_(std::move(cacheName)), appCacheFolder_(std::move(appCacheFolder)) {}

    // The folder, created with its parents when missing. Throws FileAccessError.
    QString folder() const;
    // The path of a file of that name inside the folder (the folder is created).
    QString createFile(const QString& fileName) const;
    const QString& cacheName() const { return cacheName_; }

private:
    QString cacheName_;
    platform::DirectoryFunction appCacheFolder_;
};

// The image cache of chat media, post media and avatars. Objects are files named by a hash
// of their key and listed in a small JSON index beside them. An object unused for the stale period
// is gone; beyond the object limit the least recently used ones go first.
class MediaCache {
public:
    MediaCache(MediaCacheConfig config, MediaCacheFileSystem storage, const core::Clock& clock);
    ~MediaCache();
    MediaCache(const MediaCache&) = delete;
    MediaCache& operator=(const MediaCache&) = delete;

    // The file of a fresh object (marked used), or nullopt when absent or stale.
    QCoro::Task<std::optional<QString>> getFile(QString key);
    // Stores the bytes under the key, replacing an older object; returns the file's path.
    // Throws FileAccessError.
    QCoro::Task<QString> putFile(QString key, QByteArray bytes);
    // Deletes every cached file and its index record. Throws FileAccessError; what was
    // deleted before the failure stays deleted.
    QCoro::Task<void> empty();

    int objectCount();
    // Grows with every empty(): a fetch that started before it stores nothing.
    quint64 epoch() const { return epoch_; }
    const MediaCacheConfig& config() const { return config_; }
    // The file name of a key's object: the SHA-256 of the key in hex.
    static QString fileNameFor(const QString& key);

private:
    struct Index;
    void load();
    void save();
    void evict();

    MediaCacheConfig config_;
    MediaCacheFileSystem storage_;
    const core::Clock& clock_;
    std::unique_ptr<Index> index_;
    quint64 epoch_ = 0;
};

}  // namespace orbelin::media
