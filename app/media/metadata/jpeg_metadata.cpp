#include "media/metadata/jpeg_metadata.h"

#include "media/metadata/big_endian.h"

#include <cstring>

namespace orbelin::media {

namespace {

constexpr int kSos = 0xDA;
constexpr int kEoi = 0xD9;
constexpr int kApp1 = 0xE1;
constexpr int kApp13 = 0xED;
constexpr int kComment = 0xFE;

unsigned char at(const QByteArray& bytes, qsizetype i) {
    return static_cast<unsigned char>(bytes[i]);
}

bool isFrameHeader(int code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool isRestart(int code) {
    return code >= 0xD0 && code <= 0xD7;
}

// The 16-bit length L of the segment whose marker's 0xFF is at p; it ends at p + 2 + L.
int segmentLength(const QByteArray& bytes, qsizetype p) {
    if (p + 3 >= bytes.size()) {
        throw JpegFormatError("JPEG ends inside a segment header");
    }
    const int length = static_cast<int>(readBigEndian(bytes, p + 2, 2));
    if (length < 2 || p + 2 + length > bytes.size()) {
        throw JpegFormatError("bad JPEG segment length");
    }
    return length;
}

}  // namespace

void jpegCheckStart(const QByteArray& bytes) {
    if (bytes.size() < 4 || at(bytes, 0) != 0xFF || at(bytes, 1) != 0xD8) {
        throw JpegFormatError("not a JPEG");
    }
}

std::pair<int, qsizetype> jpegMarkerAt(const QByteArray& bytes, qsizetype position) {
    qsizetype p = position;
    if (p >= bytes.size() || at(bytes, p) != 0xFF) {
        throw JpegFormatError("JPEG segment does not start with 0xFF");
    }
    while (p + 1 < bytes.size() && at(bytes, p + 1) == 0xFF) {
        ++p;
    }
    if (p + 1 >= bytes.size()) {
        throw JpegFormatError("JPEG ends inside a marker");
    }
    return {at(bytes, p + 1), p};
}

qsizetype jpegImageDataEnd(const QByteArray& bytes, qsizetype sos) {
    const qsizetype size = bytes.size();
    const char* data = bytes.constData();
    qsizetype q = sos + 2 + segmentLength(bytes, sos);
    while (q + 1 < size) {
        // Entropy-coded data is skipped to the next 0xFF that has a byte after it.
        const void* ff = std::memchr(data + q, 0xFF, static_cast<size_t>(size - 1 - q));
        if (ff == nullptr) {
            break;
        }
        q = static_cast<const char*>(ff) - data;
        const int next = at(bytes, q + 1);
        if (next == 0x00 || isRestart(next)) {
            q += 2;
        } else if (next == kEoi) {
            return q + 2;
        } else if (next == 0xFF) {
            q += 1;
        } else {
            // A table or a further scan of a progressive image, copied as it stands.
            q += 2 + segmentLength(bytes, q);
        }
    }
    throw JpegFormatError("JPEG has no end marker");
}

std::optional<JpegSize> readJpegSize(const QByteArray& bytes) {
    jpegCheckStart(bytes);
    qsizetype pos = 2;
    while (pos + 1 < bytes.size()) {
        const auto [code, p] = jpegMarkerAt(bytes, pos);
        if (code == kSos) {
            return std::nullopt;
        }
        const int length = segmentLength(bytes, p);
        if (isFrameHeader(code)) {
            if (length < 7) {
                throw JpegFormatError("JPEG frame header too short");
            }
            return JpegSize{static_cast<int>(readBigEndian(bytes, p + 5, 2)),
                            static_cast<int>(readBigEndian(bytes, p + 7, 2))};
        }
        pos = p + 2 + length;
    }
    return std::nullopt;
}

QByteArray stripJpegMetadata(const QByteArray& bytes) {
    jpegCheckStart(bytes);
    QByteArray out;
    out.reserve(bytes.size());
    out.append(bytes.constData(), 2);
    qsizetype pos = 2;
    while (pos + 1 < bytes.size()) {
        const auto [code, p] = jpegMarkerAt(bytes, pos);
        if (code == kSos) {
            const qsizetype end = jpegImageDataEnd(bytes, p);
            out.append(bytes.constData() + p, end - p);
            return out;
        }
        pos = p + 2 + segmentLength(bytes, p);
        if (code != kApp1 && code != kApp13 && code != kComment) {
            out.append(bytes.constData() + p, pos - p);
        }
    }
    throw JpegFormatError("JPEG has no image data");
}

}  // namespace orbelin::media
