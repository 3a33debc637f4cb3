#include "media/metadata/jpeg_metadata.h"

#include "media/metadata/big_endian.h"

#include <cstring>

namespace orbelin::media {

namespace {

constexpr int kSos = 0xDA;
constexpr int kEoi = 0xD9;
constexpr int kApp0 = 0xE0;
constexpr int kApp2 = 0xE2;
constexpr int kApp14 = 0xEE;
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

// Whether the payload of the segment at p, `length` bytes with its length field, starts with
// the identifier.
template <qsizetype N>
bool payloadStartsWith(const QByteArray& bytes, qsizetype p, int length, const char (&id)[N]) {
    return length - 2 >= N - 1 && std::memcmp(bytes.constData() + p + 4, id, N - 1) == 0;
}

// Comments and application segments go wherever they stand, but for the three that decoders
// read for the colours before the image data: JFIF, an ICC profile, Adobe's colour transform.
// Any of them later in the file is read by nothing but metadata tools.
bool isMetadataSegment(const QByteArray& bytes, qsizetype p, int code, int length,
                       bool inImageData) {
    if (code == kComment) {
        return true;
    }
    if (code < kApp0 || code > kApp0 + 15) {
        return false;
    }
    if (inImageData) {
        return true;
    }
    // An identifier ends with a NUL, except Adobe's, which version fields follow.
    return !((code == kApp0 && payloadStartsWith(bytes, p, length, "JFIF\0")) ||
             (code == kApp2 && payloadStartsWith(bytes, p, length, "ICC_PROFILE\0")) ||
             (code == kApp14 && payloadStartsWith(bytes, p, length, "Adobe")));
}

// Walks the image data of the scan whose SOS is at `sos` up to the EOI that ends it, handing
// each marker segment on the way (a table, a further scan of a progressive image, ...) to
// onSegment(code, position of its marker's last 0xFF, its end). Returns the position just
// past the EOI.
template <typename OnSegment>
qsizetype walkImageData(const QByteArray& bytes, qsizetype sos, OnSegment&& onSegment) {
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
            const qsizetype end = q + 2 + segmentLength(bytes, q);
            onSegment(next, q, end);
            q = end;
        }
    }
    throw JpegFormatError("JPEG has no end marker");
}

// The scan at `sos` and what follows it up to its EOI, without the metadata segments in it.
QByteArray imageDataWithoutMetadata(const QByteArray& bytes, qsizetype sos) {
    QByteArray out;
    qsizetype copied = sos;  // what is before this is in `out` or dropped
    qsizetype floor = sos + 2 + segmentLength(bytes, sos);  // fill bytes start at or after it
    const qsizetype end = walkImageData(bytes, sos, [&](int code, qsizetype p, qsizetype next) {
        if (isMetadataSegment(bytes, p, code, next - p - 2, true)) {
            // Its fill bytes go too: the last one left would make a marker of the next byte.
            qsizetype from = p;
            while (from > floor && at(bytes, from - 1) == 0xFF) {
                --from;
            }
            out.append(bytes.constData() + copied, from - copied);
            copied = next;
        }
        floor = next;
    });
    out.append(bytes.constData() + copied, end - copied);
    return out;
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
    return walkImageData(bytes, sos, [](int, qsizetype, qsizetype) {});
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
            out.append(imageDataWithoutMetadata(bytes, p));
            return out;
        }
        const int length = segmentLength(bytes, p);
        pos = p + 2 + length;
        if (!isMetadataSegment(bytes, p, code, length, false)) {
            out.append(bytes.constData() + p, pos - p);
        }
    }
    throw JpegFormatError("JPEG has no image data");
}

}  // namespace orbelin::media
