/*
 * Chooses the link a media tile is drawn from, keeps decoded pictures in memory, and logs a badly
 * drawn message once. A load looks in memory first, then waits for the file and for a worker to
 * decode it, and stores the result. The list orders keys by last use, and the hash holds each
 * picture with its place in that list, so both must change together.
 */
#include "features/chats/bubble/bubble_images.h"

#include "core/base/log.h"
#include "media/media_cache.h"
#include "media/media_image_loader.h"
#include "platform/adapters/worker_task.h"
#include "ui/images/avatar_images.h"

namespace orbelin::chats {

namespace {
// The size is part of the key, so one file decoded at 100 and at 200 px makes two entries.
QString memoryKeyOf(const QString& key, int targetPx) {
    return key + QLatin1Char('@') + QString::number(targetPx);
}
}  // namespace

std::optional<TileSource> tileSourceOf(const MediaItem& item) {
    if (item.thumbUrl && !item.thumbUrl->isEmpty()) {
        // The suffix keeps the thumbnail's bytes apart from the full picture's, which share the
        // item id.
        return TileSource{media::mediaCacheKey(item.id) + QStringLiteral(":thumb"), *item.thumbUrl};
    }
    if (item.kind == ChatMediaKind::video) {
        return std::nullopt;
    }
    return TileSource{media::mediaCacheKey(item.id), item.url};
}

bool isTileDrawable(const MediaItem& item) {
    const bool visual = item.kind == ChatMediaKind::image || item.kind == ChatMediaKind::video;
    const bool linked = !item.url.isEmpty() || (item.thumbUrl && !item.thumbUrl->isEmpty());
    return visual && linked && !item.id.isEmpty() && item.size > 0;
}

BubbleImages::BubbleImages(media::MediaImageLoader& loader, int maxDecoded)
    : loader_(loader), maxDecoded_(maxDecoded), tasks_(QStringLiteral("bubble images"), lcMedia) {}

QImage BubbleImages::cached(const QString& key, int targetPx) {
    const auto it = decoded_.find(memoryKeyOf(key, targetPx));
    if (it == decoded_.end()) {
        return QImage();
    }
    // splice moves the node without invalidating iterators, so the place stored in the hash stays
    // right.
    order_.splice(order_.begin(), order_, it->second);
    return it->first;
}

QCoro::Task<QImage> BubbleImages::load(TileSource source, int targetPx,
                                       core::CancelTokenPtr cancel) {
    if (QImage known = cached(source.key, targetPx); !known.isNull()) {
        co_return known;
    }
    // The owner may go during either wait, so the guard is checked after each one, before members
    // are used again.
    const auto alive = tasks_.guard();
    const QString path = co_await loader_.load(source.key, source.url, std::move(cancel));
    alive.check();
    // The worker gets copies of the path and size and does not touch this object.
    QImage image = co_await platform::runInWorker(
        [path, targetPx] { return ui::decodeDeviceSized(path, targetPx); });
    alive.check();
    // A failed decode is not remembered, so the next load tries again.
    if (image.isNull()) {
        throw ImageDecodeFailed();
    }
    remember(memoryKeyOf(source.key, targetPx), image);
    co_return image;
}

void BubbleImages::remember(const QString& memoryKey, const QImage& image) {
    // Two loads of one tile can overlap; the second to finish replaces the picture instead of
    // adding a second list node.
    if (const auto it = decoded_.find(memoryKey); it != decoded_.end()) {
        it->first = image;
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    order_.push_front(memoryKey);
    decoded_.insert(memoryKey, {image, order_.begin()});
    // A limit of 0 or less still keeps the newest picture. The hash entry goes first, as its key
    // is read from the list's last node.
    while (static_cast<int>(order_.size()) > std::max(1, maxDecoded_)) {
        decoded_.remove(order_.back());
        order_.pop_back();
    }
}

void BubbleImages::clearMemory() {
    decoded_.clear();
    order_.clear();
}

bool BubbleDiagnostics::noteOnce(const QString& messageKey, const char* reason) {
    if (logged_.contains(messageKey)) {
        return false;
    }
    logged_.insert(messageKey);
    qCWarning(lcChats).noquote() << "message" << messageKey << "drawn in its fallback form ("
                                 << QLatin1String(reason) << ")";
    return true;
}

}  // namespace orbelin::chats
