/*
 * Gives the path of an image on disk, asking the cache first and the network only on a miss.
 * Fetched bytes collect in memory and reach the cache only after the whole transfer has succeeded,
 * so a failed or cancelled one stores nothing.
 */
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

QCoro::Task<QString> MediaImageLoader::load(QString key, QString url, core::CancelTokenPtr cancel) {
    auto cached = cache_.getFile(key);
    if (const std::optional<QString> path = co_await std::move(cached)) {
        co_return *path;
    }
    auto fetching = fetch(std::move(key), std::move(url), std::move(cancel));
    co_return co_await std::move(fetching);
}

QCoro::Task<QString> MediaImageLoader::fetch(QString key, QString url,
                                             core::CancelTokenPtr cancel) {
    auto bytes = std::make_shared<QByteArray>();
    core::HttpRequest request;
    request.url = QUrl(url, QUrl::StrictMode);
    request.responseKind = core::ResponseKind::bytes;
    request.cancel = std::move(cancel);
    // The body's length is not known yet, so the time allowed is that for the largest accepted
    // image.
    request.deadline = core::transferDeadline(kMaxImageBytes);
    // The sink shares ownership of the buffer with this coroutine. The size is checked before
    // appending, so the buffer never passes 67,108,864 bytes; a body of exactly that length is
    // accepted.
    request.bodySink = [bytes](const QByteArray& chunk) {
        if (bytes->size() + chunk.size() > kMaxImageBytes) {
            throw ImageTooLarge();
        }
        bytes->append(chunk);
    };
    try {
        auto sending = storageClient_.send(std::move(request));
        co_await std::move(sending);
    } catch (const core::TransportError& error) {
        // Callers handle core::ApiError, so the client's own failure type must not leave here.
        throw core::ApiError::fromTransportError(error.failure());
    } catch (const ImageTooLarge&) {
        throw core::ApiError::unknown();
    }
    auto storing = cache_.putFile(std::move(key), std::move(*bytes));
    co_return co_await std::move(storing);
}

}  // namespace orbelin::media
