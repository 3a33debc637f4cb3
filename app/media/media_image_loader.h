#pragma once

#include "core/base/cancel_token.h"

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
class MediaImageLoader {
public:
    // Larger answers are refused: an image that big is not shown from the network.
    static constexpr qint64 kMaxImageBytes = 64ll << 20;

    MediaImageLoader(MediaCache& cache, core::HttpClient& storageClient)
        : cache_(cache), storageClient_(storageClient) {}

    // The cached file's path. Throws core::ApiError (transport, a body over the limit as
    // unknown), core::FileAccessError.
    QCoro::Task<QString> load(QString key, QString url, core::CancelTokenPtr cancel = {});

private:
    QCoro::Task<QString> fetch(QString key, QString url, core::CancelTokenPtr cancel);

    MediaCache& cache_;
    core::HttpClient& storageClient_;
};

}  // namespace orbelin::media
