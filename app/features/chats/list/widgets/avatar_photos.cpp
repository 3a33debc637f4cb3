/*
 * Hands out avatar pictures from a memory cache: a miss returns a null image and starts one
 * background load, and a successful load is cached and announced through `arrived`.
 */
#include "features/chats/list/widgets/avatar_photos.h"

#include "ui/images/avatar_images.h"

namespace orbelin::chats {

QImage AvatarPhotos::photoFor(const std::optional<media::ImageRef>& image, int targetPx) {
    if (!image || !source_) {
        return {};
    }
    // The size is part of the key: id "a" at 40 and at 80 gives "a@40" and "a@80", two separate
    // loads.
    const QString key = image->id + QLatin1Char('@') + QString::number(targetPx);
    if (const auto it = photos_.constFind(key); it != photos_.constEnd()) {
        return *it;
    }
    if (!pending_.contains(key) && !failed_.contains(key)) {
        pending_.insert(key);
        tasks_.start(QStringLiteral("avatar photo"), fetch(*image, targetPx, key));
    }
    return {};
}

QCoro::Task<void> AvatarPhotos::fetch(media::ImageRef image, int targetPx, QString key) {
    const auto guard = tasks_.guard();
    QImage loaded;
    try {
        auto load = source_->load(std::move(image), targetPx);
        loaded = co_await std::move(load);
    } catch (...) {
        // The initials stay; noted as failed below.
    }
    // The guard is tested before the sets, which go with this object.
    if (!guard) {
        co_return;
    }
    pending_.remove(key);
    if (loaded.isNull()) {
        failed_.insert(key);
        co_return;
    }
    photos_.insert(key, loaded);
    Q_EMIT arrived();
}

}  // namespace orbelin::chats
