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

// A handler box naming a track's media kind ("vide", "soun", "text"...).
inline QByteArray hdlr(const QByteArray& kind) {
    return box("hdlr", QByteArray(8, '\0') + kind + QByteArray(12, '\0') + "handler" + '\0');
}

// A sample entry: `fields` bytes of fixed fields (78 for video; 28 for audio, 44 and 64 in the
// older movie layout's versions 1 and 2), then its own boxes.
inline QByteArray sampleEntry(const QByteArray& type, int fields, const QByteArray& boxes,
                              int version = 0) {
    QByteArray payload(fields, '\0');
    if (fields >= 10) {
        payload[7] = 1;  // data reference index
        payload[9] = char(version);
    }
    return box(type, payload + boxes);
}

// A track of the media kind whose sample description holds the entries.
inline QByteArray track(const QByteArray& kind, const QByteArray& entries) {
    const QByteArray stsd = box("stsd", QByteArray(4, '\0') + be32(1) + entries);
    return box("trak", box("tkhd", QByteArray(84, 't')) +
                           box("mdia", box("mdhd", QByteArray(24, '\0')) + hdlr(kind) +
                                           box("minf", box("stbl", stsd))));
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
        box("trak", box("tkhd", QByteArray(84, 't')) + box("mdia", box("meta", "mdia meta")) +
                        box("meta", "track meta") + xmpBox());
    const QByteArray video =
        track("vide",
              sampleEntry("avc1", 78,
                          box("avcC", "kept config") + box("udta", box("\xA9nam", "entry name"))));
    return box("ftyp", QByteArrayLiteral("isom\0\0\0\x01isommp41")) +
           box("moov", mvhd(0, 600, 1500) + udta + trak + video) + xmpBox() +
           uuidBox(QByteArray(16, 'u'), "other uuid") + box("meta", "top meta") +
           box("mdat", QByteArray(64, '\x55'));
}

}  // namespace orbelin::test::mp4
