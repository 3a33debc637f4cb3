#pragma once

#include "core/base/cancel_token.h"
#include "core/runtime/async/shared_future.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace orbelin::core {
class HttpClient;
}

namespace orbelin::media {

class MediaCache;

// Network images through the media cache: an object stored under the key (for chat media
// "media:<id>") is read from disk whatever URL the caller now has, so a refreshed link of
// the same media finds the bytes the old link stored. Otherwise the current URL is fetched
// through the storage client (https only) and stored under the key.
//
// One fetch per key at a time: a second caller joins the running one, which stops only
// when every caller has cancelled. Destroying the loader cancels the fetches.
class MediaImageLoader {
public:
    // Larger answers are refused: an image that big is not shown from the network.
    static constexpr qint64 kMaxImageBytes = 64ll << 20;

    MediaImageLoader(MediaCache& cache, core::HttpClient& storageClient);
    ~MediaImageLoader();
    MediaImageLoader(const MediaImageLoader&) = delete;
    MediaImageLoader& operator=(const MediaImageLoader&) = delete;

    // The cached file's path. Throws core::ApiError (transport, a body over the limit as
    // unknown, cancelled for the caller's token), core::FileAccessError.
    QCoro::Task<QString> load(QString key, QString url, core::CancelTokenPtr cancel = {});

    // Fetches running now (joined callers count once).
    int runningCount() const { return static_cast<int>(running_->size()); }

private:
    struct Job {
        core::SharedFuture<QString> future;
        core::CancelTokenPtr stop = core::CancelToken::create();
        int waiters = 0;
    };
    using Running = QHash<QString, std::shared_ptr<Job>>;
    static QCoro::Task<QString> fetch(MediaCache& cache, core::HttpClient& client, QString key,
                                      QString url, core::CancelTokenPtr stop,
                                      std::shared_ptr<const bool> alive);

    MediaCache& cache_;
    core::HttpClient& storageClient_;
    std::shared_ptr<Running> running_ = std::make_shared<Running>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orbelin::media
