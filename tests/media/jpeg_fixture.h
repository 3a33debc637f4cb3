#pragma once

// Builders of JPEG byte sequences for the stripper's tests and benchmark. The segments are
// well formed as far as the stripper looks; they are not meant to decode.

#include <QtCore/QByteArray>

namespace orbelin::test::jpeg {

inline const QByteArray kSoi = QByteArray::fromHex("FFD8");
inline const QByteArray kEoi = QByteArray::fromHex("FFD9");

inline QByteArray segment(int code, const QByteArray& payload) {
    const int length = static_cast<int>(payload.size()) + 2;
    QByteArray out;
    out.append(char(0xFF)).append(char(code));
    out.append(char(length >> 8)).append(char(length & 0xFF));
    return out + payload;
}

inline QByteArray app0() {
    return segment(0xE0, QByteArrayLiteral("JFIF\0\x01\x01\0\0\x01\0\x01\0\0"));
}

// EXIF with a GPS position in its text, as a camera would leave it.
inline QByteArray exif() {
    return segment(0xE1, QByteArrayLiteral("Exif\0\0MM\0\x2A\0\0\0\x08GPSLatitude 47.9184"));
}

inline QByteArray xmp() {
    return segment(0xE1, QByteArrayLiteral("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta>Ulaanbaatar"));
}

inline QByteArray iptc() {
    return segment(0xED, QByteArrayLiteral("Photoshop 3.0\08BIM\x04\x04IPTC caption"));
}

inline QByteArray comment(const QByteArray& text = "private comment") {
    return segment(0xFE, text);
}

inline QByteArray dqt() {
    return segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x10'));
}

inline QByteArray dht() {
    return segment(0xC4, QByteArray(1, '\0') + QByteArray(16, '\x01') + QByteArray(16, '\x02'));
}

// A frame header of the given kind (0xC0 baseline, 0xC2 progressive, ...).
inline QByteArray sof(int code, int height, int width) {
    QByteArray payload;
    payload.append(char(8));
    payload.append(char(height >> 8)).append(char(height & 0xFF));
    payload.append(char(width >> 8)).append(char(width & 0xFF));
    payload.append(char(1)).append(QByteArrayLiteral("\x01\x11\0"));
    return segment(code, payload);
}

inline QByteArray sos() {
    return segment(0xDA, QByteArrayLiteral("\x01\x01\0\0\x3F\0"));
}

// Entropy-coded bytes with stuffed 0xFF 0x00 and restart markers, which do not end a scan.
inline QByteArray scanData() {
    return QByteArrayLiteral("\x12\x34\xFF\x00\x56\xFF\xD0\x78\xFF\xD7\x9A\xFF\xFF\x00\xBC");
}

}  // namespace orbelin::test::jpeg
