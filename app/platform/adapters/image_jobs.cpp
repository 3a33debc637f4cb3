#include "platform/adapters/image_jobs.h"

#include "platform/adapters/jpeg_pipeline.h"

#include <QtCore/QBuffer>
#include <QtCore/QRect>
#include <QtGui/QColorSpace>
#include <QtGui/QImage>
#include <QtGui/QImageIOHandler>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace orbelin::platform {

namespace {

// The size within the bounds, or none when the image is kept as it is: scaled only while
// both sides exceed their bounds, just far enough that one side meets its bound.
std::optional<QSize> boundedSize(QSize size, int maxWidth, int maxHeight) {
    const double w = size.width();
    const double h = size.height();
    const double r = std::min(w / std::max(maxWidth, 1), h / std::max(maxHeight, 1));
    if (r <= 1.0) {
        return std::nullopt;
    }
    return QSize(std::max(1, static_cast<int>(std::lround(w / r))),
                 std::max(1, static_cast<int>(std::lround(h / r))));
}

// The size an upright image is to be decoded at, or none for its own size.
using DecodeSize = std::function<std::optional<QSize>(QSize upright)>;

// The square's side scaled to at most the avatar's side, the other side in proportion.
std::optional<QSize> avatarDecodeSize(QSize size) {
    const int side = std::min(size.width(), size.height());
    if (side <= kAvatarMaxSide) {
        return std::nullopt;
    }
    const double f = static_cast<double>(kAvatarMaxSide) / side;
    return QSize(std::max(kAvatarMaxSide, static_cast<int>(std::lround(size.width() * f))),
                 std::max(kAvatarMaxSide, static_cast<int>(std::lround(size.height() * f))));
}

// The reader applies the orientation tag, so the result is upright. The format comes from
// the content: these bytes have no name to go by. The decoder scales while it decodes (a
// JPEG decodes at a fraction of its size, then is averaged to the exact size), which saves
// most of the work on a camera photo.
std::optional<QImage> decodeUpright(const QByteArray& bytes, const DecodeSize& decodeSize) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kOwnPhotoAllocationLimitMiB);
    const QSize stored = reader.size();  // before the orientation is applied
    if (stored.isValid()) {
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        if (const std::optional<QSize> target = decodeSize(turned ? stored.transposed() : stored)) {
            reader.setScaledSize(turned ? target->transposed() : *target);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

// The part of the stored image a job keeps, and the size it becomes.
struct Keep {
    QRect source;
    QSize output;
};

// A JPEG that needs no turning goes through the one-pass recoder: no decoded image of the
// photo's full size is ever made. None for other bytes (the reader's path takes them).
std::optional<QByteArray> recodeUprightJpeg(const QByteArray& bytes,
                                            const std::function<Keep(QSize)>& keep, int quality) {
    const std::optional<QSize> stored = rgbJpegSize(bytes);
    if (!stored || stored->isEmpty()) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    if (reader.transformation() != QImageIOHandler::TransformationNone) {
        return std::nullopt;
    }
    const Keep kept = keep(*stored);
    return recodeJpeg(
        bytes, {kept.source, kept.output, quality, qint64(kOwnPhotoAllocationLimitMiB) << 20});
}

}  // namespace

QByteArray encodeJpegWithoutExif(const QImage& image, int quality) {
    // A view of the pixels carries none of the decoded file's text keys, which the JPEG
    // writer would otherwise put back as comment segments; it copies nothing.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage clean(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(),
                 QImage::Format_RGB32);
    clean.setColorSpace(rgb.colorSpace());
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(quality, 1, 100));
    writer.write(clean);
    return out;
}

std::optional<QByteArray> compressJpegInBackground(const QByteArray& bytes, int maxHeight,
                                                   int maxWidth, int quality) {
    const auto keep = [maxWidth, maxHeight](QSize size) {
        return Keep{QRect(QPoint(), size), boundedSize(size, maxWidth, maxHeight).value_or(size)};
    };
    if (std::optional<QByteArray> recoded = recodeUprightJpeg(bytes, keep, quality)) {
        return recoded;
    }
    std::optional<QImage> image = decodeUpright(bytes, [maxWidth, maxHeight](QSize upright) {
        return boundedSize(upright, maxWidth, maxHeight);
    });
    if (!image) {
        return std::nullopt;
    }
    // A decoder that could not scale leaves it to us.
    if (const std::optional<QSize> target = boundedSize(image->size(), maxWidth, maxHeight)) {
        *image = image->scaled(*target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return encodeJpegWithoutExif(*image, quality);
}

// Scaled while decoded, then cropped: the centre square, as if cropped first and scaled.
std::optional<QByteArray> avatarJpegInBackground(const QByteArray& bytes) {
    const auto keep = [](QSize size) {
        const int side = std::min(size.width(), size.height());
        const int out = std::min(side, kAvatarMaxSide);
        return Keep{QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side),
                    QSize(out, out)};
    };
    if (std::optional<QByteArray> recoded = recodeUprightJpeg(bytes, keep, kAvatarQuality)) {
        return recoded;
    }
    std::optional<QImage> image = decodeUpright(bytes, avatarDecodeSize);
    if (!image) {
        return std::nullopt;
    }
    const int side = std::min(image->width(), image->height());
    QImage square =
        image->copy((image->width() - side) / 2, (image->height() - side) / 2, side, side);
    if (side > kAvatarMaxSide) {
        square = square.scaled(kAvatarMaxSide, kAvatarMaxSide, Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation);
    }
    return encodeJpegWithoutExif(square, kAvatarQuality);
}

}  // namespace orbelin::platform
