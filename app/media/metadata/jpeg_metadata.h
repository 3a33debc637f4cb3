#pragma once

#include <QtCore/QByteArray>

#include <optional>
#include <stdexcept>
#include <utility>

namespace orbelin::media {

// Bytes that are not a JPEG this code can walk; what() is the reason ("not a JPEG", ...).
class JpegFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JpegSize {
    int height = 0;
    int width = 0;

    friend bool operator==(const JpegSize&, const JpegSize&) = default;
};

// The JPEG without its metadata: SOI, the segments before the first scan but comments and
// application segments (EXIF, XMP, IPTC, maker data...), then that scan and what follows up
// to the first EOI, where comments and application segments go as well (between the scans of
// a progressive image, before the EOI). Only JFIF, ICC profile and Adobe segments before the
// first scan stay: decoders need them for the colours. Nothing after the EOI is kept.
//
// Throws JpegFormatError for bytes it cannot walk, which must then not be sent: there is no
// result that hands the input back unstripped.
[[nodiscard]] QByteArray stripJpegMetadata(const QByteArray& bytes);

// The pixel size in the first frame header before the image data, or none when the image
// data comes first or the bytes end cleanly between segments. Throws JpegFormatError.
std::optional<JpegSize> readJpegSize(const QByteArray& bytes);

// The steps both share. jpegMarkerAt gives (marker code, position of the last 0xFF before
// it); jpegImageDataEnd gives the position just past the EOI that ends the scan at `sos`.
void jpegCheckStart(const QByteArray& bytes);
std::pair<int, qsizetype> jpegMarkerAt(const QByteArray& bytes, qsizetype position);
qsizetype jpegImageDataEnd(const QByteArray& bytes, qsizetype sos);

}  // namespace orbelin::media
