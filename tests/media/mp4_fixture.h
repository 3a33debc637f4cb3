#pragma once

// Builders of small MP4 files for the stripper's tests and benchmark.

#include <QtCore/QByteArray>
#include <QtCore/QtEndian>

#include <cstdint>

namespace orbelin::test::mp4 {

inline QByteArray be32(std::uint32_t value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

inline QByteArray be64(std::uint64_t value) {
    QByteArray out(8, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// A box with a 32-bit size.
inline QByteArray box(const QByteArray& type, const QByteArray& payload = {}) {
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// A box with size 1 and a 64-bit large size.
inline QByteArray largeBox(const QByteArray& type, const QByteArray& payload = {}) {
    return be32(1) + type + be64(static_cast<std::uint64_t>(16 + payload.size())) + payload;
}

inline const QByteArray kXmpUserType = QByteArray::fromHex("BE7ACFCB97A942E89C71999491E3AFAC");

inline QByteArray uuidBox(const QByteArray& userType, const QByteArray& payload = {}) {
    return box("uuid", userType + payload);
}

inline QByteArray xmpBox(const QByteArray& packet = "<x:xmpmeta>GPS 47.9 106.9</x:xmpmeta>") {
    return uuidBox(kXmpUserType, packet);
}

// A movie header: version 0 (32-bit duration) or 1 (64-bit times and duration).
inline QByteArray mvhd(int version, std::uint32_t timescale, std::uint64_t duration) {
    QByteArray payload;
    payload.append(char(version)).append(3, '\0');
    if (version == 1) {
        payload += be64(1) + be64(2) + be32(timescale) + be64(duration);
    } else {
        payload += be32(1) + be32(2) + be32(timescale) + be32(static_cast<std::uint32_t>(duration));
    }
    payload.append(80, '\x01');  // rate, volume, matrix, next track id
    return box("mvhd", payload);
}

// The box as the stripper leaves it: "free" over the type, zeros after the header (a
// uuid's user type included); the size fields stay.
inline QByteArray blanked(const QByteArray& built) {
    const int header = qFromBigEndian<std::uint32_t>(built.constData()) == 1 ? 16 : 8;
    QByteArray out = built.left(header);
    out.replace(4, 4, "free");
    return out + QByteArray(built.size() - header, '\0');
}

// A small but complete movie: every kind of metadata the stripper removes, and the boxes
// it must keep.
inline QByteArray richMovie() {
    const QByteArray udta = box("udta", box("\xA9xyz", "+47.9184+106.9177/") +
                                            box("meta", box("hdlr", QByteArray(24, 'h'))));
    const QByteArray trak =
        box("trak", box("tkhd", QByteArray(84, 't')) + box("mdia", box("meta", "kept in mdia")) +
                        box("meta", "track meta") + xmpBox());
    return box("ftyp", QByteArrayLiteral("isom\0\0\0\x01isommp41")) +
           box("moov", mvhd(0, 600, 1500) + udta + trak) + xmpBox() +
           uuidBox(QByteArray(16, 'u'), "other uuid") + box("meta", "top meta") +
           box("mdat", QByteArray(64, '\x55'));
}

}  // namespace orbelin::test::mp4
