/*
 * Turns a media reference into a decoded image held in memory, or a null image when there is
 * nothing to show yet. A load looks in the decoded images first, then asks the media cache for a
 * file, then decodes on a worker and keeps the result. The provider ties the source to the cache
 * it reads from.
 */
#include "ui/images/avatar_images.h"

#include "core/runtime/keep_alive.h"
#include "media/media_cache.h"
#include "media/media_providers.h"
#include "platform/adapters/worker_task.h"
#include "platform/platform_providers.h"

#include <QtGui/QImageReader>

#include <algorithm>
#include <cmath>

namespace orbelin::ui {

QSize deviceSizedTarget(QSize source, int target) {
    if (source.isEmpty()) {
        return source;
    }
    // The cap at 1.0 prevents enlarging. A 4000 × 3000 source with target 150 gets scale 0.05 and
    // becomes 200 × 150.
    const double scale =
        std::min(1.0, static_cast<double>(target) / std::min(source.width(), source.height()));
    // A very long, thin image could round to 0 on one side, so each side keeps at least one pixel.
    return QSize(std::max(1, static_cast<int>(std::lround(source.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(source.height() * scale))));
}

QImage decodeDeviceSized(const QString& path, int target) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // When the size can't be told in advance, the image is read at full size.
    if (size.isValid() && !size.isEmpty()) {
        reader.setScaledSize(deviceSizedTarget(size, target));
    }
    return reader.read();
}

QCoro::Task<QImage> CachedAvatarImages::load(media::ImageRef image, int targetPx) {
    const QString key = media::mediaCacheKey(image.id);
    const QString memoryKey = key + QLatin1Char('@') + QString::number(targetPx);
    if (const auto it = decoded_.constFind(memoryKey); it != decoded_.constEnd()) {
        co_return *it;
    }
    const std::optional<QString> file = co_await cache_.getFile(key);
    if (!file) {
        co_return QImage();
    }
    const QString path = *file;
    // The lambda copies the path and size, so the worker never touches this object.
    QImage decoded = co_await platform::runInWorker(
        [path, targetPx] { return decodeDeviceSized(path, targetPx); });
    if (!decoded.isNull()) {
        decoded_.insert(memoryKey, decoded);
    }
    co_return decoded;
}

const core::Provider<AvatarImageSource> avatarImageSourceProvider{
    "avatarImageSource", [](core::Ref& ref) -> std::shared_ptr<AvatarImageSource> {
        auto cache = ref.read(media::mediaCacheProvider);
        if (!cache) {
            return nullptr;
        }
        return core::keepingAlive(std::make_unique<CachedAvatarImages>(*cache), cache);
    }};

}  // namespace orbelin::ui
