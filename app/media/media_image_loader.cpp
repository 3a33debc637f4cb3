#include "media/media_image_loader.h"

#include "core/api/api_error.h"
#include "core/api/http_client.h"
#include "media/media_cache.h"

#include <QtCore/QUrl>

namespace orbelin::media {

namespace {

class ImageTooLarge : public std::runtime_error {
public:
    ImageTooLarge() : std::runtime_error("ImageTooLarge") {}
};

}  // namespace

MediaImageLoader::MediaImageLoader(MediaCache& cache, core::HttpClient& storageClient)
    : cache_(cache), storageClient_(storageClient) {}

MediaImageLoader::~MediaImageLoader() {
    *alive_ = false;
    const Running running = *running_;
    for (const std::shared_ptr<Job>& job : running) {
        job->stop->cancel(QStringLiteral("media image loader destroyed"));
    }
}

QCoro::Task<QString> MediaImageLoader::load(QString key, QString url, core::CancelTokenPtr cancel) {
    auto cached = cache_.getFile(key);
    if (const std::optional<QString> path = co_await std::move(cached)) {
        co_return *path;
    }
    if (cancel && cancel->isCancelled()) {
        throw core::ApiError::cancelled();
    }
    std::shared_ptr<Job> job = running_->value(key);
    // A fetch that every caller left is ending: a new caller (a tile resized, so it asked
    // again) starts afresh instead of sharing its cancellation.
    if (!job || job->stop->isCancelled()) {
        job = std::make_shared<Job>();
        job->future = core::SharedFuture<QString>::fromTask(
            fetch(cache_, storageClient_, key, std::move(url), job->stop, alive_));
        if (!job->future.isDone()) {
            running_->insert(key, job);
            std::weak_ptr<Running> running = running_;
            std::weak_ptr<Job> weakJob = job;
            static_cast<void>(job->future.onDone([running, key, weakJob] {
                const auto map = running.lock();
                const auto done = weakJob.lock();
                if (map && done && map->value(key) == done) {
                    map->remove(key);
                }
            }));
        }
    }
    ++job->waiters;
    auto waiting = core::SharedFuture<QString>::waitUntilDoneOr(job->future, {cancel});
    const bool done = co_await std::move(waiting);
    --job->waiters;
    if (!done) {
        if (job->waiters == 0) {
            job->stop->cancel(QStringLiteral("every caller cancelled"));
        }
        throw core::ApiError::cancelled();
    }
    co_return job->future.result();
}

QCoro::Task<QString> MediaImageLoader::fetch(MediaCache& cache, core::HttpClient& client,
                                             QString key, QString url, core::CancelTokenPtr stop,
                                             std::shared_ptr<const bool> alive) {
    auto bytes = std::make_shared<QByteArray>();
    core::HttpRequest request;
    request.url = QUrl(url, QUrl::StrictMode);
    request.responseKind = core::ResponseKind::bytes;
    request.cancel = stop;
    request.bodySink = [bytes](const QByteArray& chunk) {
        if (bytes->size() + chunk.size() > kMaxImageBytes) {
            throw ImageTooLarge();
        }
        bytes->append(chunk);
    };
    // Emptying the cache (sign-out) while this runs must not let the old bytes back in.
    const quint64 epoch = cache.epoch();
    try {
        auto sending = client.send(std::move(request));
        co_await std::move(sending);
    } catch (const core::TransportError& error) {
        throw core::ApiError::fromTransportError(error.failure());
    } catch (const ImageTooLarge&) {
        throw core::ApiError::unknown();
    }
    if (!*alive) {
        throw core::ApiError::cancelled();
    }
    if (cache.epoch() != epoch) {
        throw core::ApiError::cancelled();
    }
    auto storing = cache.putFile(std::move(key), std::move(*bytes));
    co_return co_await std::move(storing);
}

}  // namespace orbelin::media
