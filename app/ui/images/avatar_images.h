#pragma once

#include "core/runtime/provider.h"
#include "media/image_ref.h"

#include <QtCore/QHash>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

namespace orbelin::media {
class MediaCache;
}

namespace orbelin::ui {

// The decoder's target for a photo of `source` size so that its shorter side becomes
// `target` pixels; never enlarged.
QSize deviceSizedTarget(QSize source, int target);

// Reads an image file scaled by deviceSizedTarget, turned by its EXIF orientation; a null
// image when the file cannot be read.
QImage decodeDeviceSized(const QString& path, int target);

// Where avatars get their photos: by media id (never the expiring url), at a pixel size.
// A null image means "not available now"; the avatar keeps its initials and asks again on
// its next build.
class AvatarImageSource {
public:
    virtual ~AvatarImageSource() = default;
    virtual QCoro::Task<QImage> load(media::ImageRef image, int targetPx) = 0;
};

// Photos already in the media cache, decoded off the UI thread and kept in memory per
// (key, size). Failures are not kept, so a later build tries again. Downloading belongs to
// the media service, which fills the cache.
class CachedAvatarImages final : public AvatarImageSource {
public:
    explicit CachedAvatarImages(media::MediaCache& cache) : cache_(cache) {}
    QCoro::Task<QImage> load(media::ImageRef image, int targetPx) override;

private:
    media::MediaCache& cache_;
    QHash<QString, QImage> decoded_;
};

extern const core::Provider<AvatarImageSource> avatarImageSourceProvider;

}  // namespace orbelin::ui
