#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <optional>

namespace orbelin::platform {

// A JPEG photo re-encoded in one pass through libjpeg: rows are decoded (at 1/1, 1/2, 1/4 or
// 1/8 of the stored size, the fractions with fast transforms), averaged down to the output
// size as they come and handed to the encoder, so no whole-size image is ever held. Camera
// photos are tens of megabytes of pixels; allocating and touching those is most of the cost
// of the detour through a decoded image.
struct JpegRecode {
    QRect source;  // the part of the stored image to keep, in stored pixels
    QSize output;  // its size in the result; never larger than `source`
    int quality = 80;
    // Refused when the kept part, decoded, would take more (as the reader's limit refuses
    // such an image), and the most libjpeg itself may hold.
    qint64 allocationLimitBytes = 0;
};

// The stored (not yet oriented) size and whether libjpeg can decode these bytes to RGB
// (a grey or YCbCr JPEG); none otherwise.
std::optional<QSize> rgbJpegSize(const QByteArray& bytes);

// The JPEG of the recoded pixels, in the stored orientation, with no markers of the source
// except its ICC profile. None when the bytes do not decode.
std::optional<QByteArray> recodeJpeg(const QByteArray& bytes, const JpegRecode& recode);

}  // namespace orbelin::platform
