#pragma once

#include <QtCore/QByteArray>

#include <cstdint>

namespace orbelin::media {

// The unsigned big-endian number in `count` (at most 8) bytes from `bytes`; the caller has
// checked that they are there.
inline std::uint64_t readBigEndian(const char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

inline std::uint64_t readBigEndian(const QByteArray& bytes, qsizetype at, int count) {
    return readBigEndian(bytes.constData() + at, count);
}

}  // namespace orbelin::media
