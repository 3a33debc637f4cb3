#include "platform/adapters/image_jobs.h"

#include <QtCore/QBuffer>
#include <QtGui/QColorSpace>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orbelin::platform {

namespace {

// The reader applies the orientation tag, so the result is upright. The format comes from
// the content: these bytes have no name to go by.
std::optional<QImage> decodeUpright(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kOwnPhotoAllocationLimitMiB);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

}  // namespace

QByteArray encodeJpegWithoutExif(const QImage& image, int quality) {
    // A fresh image carries none of the decoded file's text keys, which the JPEG writer
    // would otherwise put back as comment segments.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage clean(rgb.size(), QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(clean.scanLine(y), rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 4);
    }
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
    std::optional<QImage> image = decodeUpright(bytes);
    if (!image) {
        return std::nullopt;
    }
    const double w = image->width();
    const double h = image->height();
    const double r = std::min(w / std::max(maxWidth, 1), h / std::max(maxHeight, 1));
    if (r > 1.0) {
        const int newWidth = std::max(1, static_cast<int>(std::lround(w / r)));
        const int newHeight = std::max(1, static_cast<int>(std::lround(h / r)));
        *image =
            image->scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return encodeJpegWithoutExif(*image, quality);
}

std::optional<QByteArray> avatarJpegInBackground(const QByteArray& bytes) {
    std::optional<QImage> image = decodeUpright(bytes);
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
