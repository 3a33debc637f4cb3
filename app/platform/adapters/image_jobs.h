#pragma once

#include <QtCore/QByteArray>

#include <optional>

class QImage;

namespace orbelin::platform {

// Bodies of the image jobs that run on background threads. Pure: bytes in, bytes out.

// Decodes, bakes the EXIF orientation into the pixels and, when both sides exceed their
// bounds, scales down just far enough that one side meets its bound. nullopt when the bytes
// do not decode.
std::optional<QByteArray> compressJpegInBackground(const QByteArray& bytes, int maxHeight,
                                                   int maxWidth, int quality);

// The centre square of the upright image, at most 1024 pixels, JPEG quality 85.
std::optional<QByteArray> avatarJpegInBackground(const QByteArray& bytes);

// JPEG at the quality, with no EXIF, comment or other text segments.
QByteArray encodeJpegWithoutExif(const QImage& image, int quality);

// These jobs decode the user's own photos, whose sensors outgrow the decoder's default
// limit; 1 GiB holds a 200-megapixel photo at four bytes a pixel.
inline constexpr int kOwnPhotoAllocationLimitMiB = 1024;

inline constexpr int kAvatarMaxSide = 1024;
inline constexpr int kAvatarQuality = 85;

}  // namespace orbelin::platform
