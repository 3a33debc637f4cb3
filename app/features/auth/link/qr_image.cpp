/*
 * Turns text into a QR picture in two steps: libqrencode builds the module grid, which is copied
 * into a QrMatrix, and renderQr paints that grid onto a white image. Both steps report failure as
 * a QrCodeError whose kind tells the cause. qrImage chains them with the default quiet zone.
 */
#include "features/auth/link/qr_image.h"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace orbelin::auth {

namespace {

// Keeps rendered images well inside QImage's limits.
constexpr qint64 kMaxImageSide = 16384;

QRecLevel toQrLevel(QrErrorCorrection level) {
    switch (level) {
        case QrErrorCorrection::low:
            return QR_ECLEVEL_L;
        case QrErrorCorrection::medium:
            return QR_ECLEVEL_M;
        case QrErrorCorrection::quartile:
            return QR_ECLEVEL_Q;
        case QrErrorCorrection::high:
            return QR_ECLEVEL_H;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return QR_ECLEVEL_M;
}

// Releases the library's allocation through QRcode_free, also when copying the modules throws.
struct QrcodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QrMatrix encodeQr(const QString& text, QrErrorCorrection level) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) {
        throw QrCodeError(QrErrorKind::invalidInput, QStringLiteral("Nothing to encode"));
    }
    // A failed encode returns null and leaves the cause in errno, so a leftover value is cleared
    // first.
    errno = 0;
    const std::unique_ptr<QRcode, QrcodeDeleter> code(QRcode_encodeData(
        static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
        0, toQrLevel(level)));
    if (!code) {
        const int error = errno;
        if (error == ERANGE) {
            throw QrCodeError(QrErrorKind::tooLarge, QStringLiteral("Text too long for a QR code"));
        }
        if (error == ENOMEM) {
            throw QrCodeError(QrErrorKind::outOfMemory, QStringLiteral("Out of memory"));
        }
        throw QrCodeError(QrErrorKind::invalidInput, QStringLiteral("QR encoding failed"));
    }
    const int size = code->width;
    // Row by row, width × width entries: the order that QrMatrix::isDark reads with y * size + x.
    std::vector<bool> dark(static_cast<size_t>(size) * size);
    for (size_t i = 0; i < dark.size(); ++i) {
        // Bit 0 of each byte is the module's colour; the other bits describe its role.
        dark[i] = (code->data[i] & 1) != 0;
    }
    return QrMatrix(size, std::move(dark));
}

QImage renderQr(const QrMatrix& matrix, int moduleSize, int quietZoneModules) {
    // Worked out in 64 bits so that a product beyond int's range can still be compared with the
    // limit. 25 modules, a quiet zone of 4 and 10 pixels per module give (25 + 8) × 10 = 330.
    const qint64 side =
        (static_cast<qint64>(matrix.size()) + 2 * static_cast<qint64>(quietZoneModules)) *
        moduleSize;
    // Past this check, side is at least 1 and fits an int, which the casts below rely on.
    if (moduleSize < 1 || quietZoneModules < 0 || matrix.size() < 1 || side > kMaxImageSide) {
        throw QrCodeError(QrErrorKind::invalidSize, QStringLiteral("Invalid QR image size"));
    }
    QImage image(static_cast<int>(side), static_cast<int>(side), QImage::Format_RGB32);
    if (image.isNull()) {
        throw QrCodeError(QrErrorKind::outOfMemory, QStringLiteral("Out of memory"));
    }
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    // With a quiet zone of 4 and 10 pixels per module this is 40, so module (0, 0) covers pixels
    // 40 to 49 both ways.
    const int offset = quietZoneModules * moduleSize;
    for (int y = 0; y < matrix.size(); ++y) {
        for (int x = 0; x < matrix.size(); ++x) {
            if (!matrix.isDark(x, y)) {
                continue;
            }
            const int left = offset + x * moduleSize;
            const int top = offset + y * moduleSize;
            for (int row = top; row < top + moduleSize; ++row) {
                // Format_RGB32 keeps one 32-bit QRgb per pixel, so a scan line can be filled as an
                // array of them.
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
                std::fill(line + left, line + left + moduleSize, black);
            }
        }
    }
    return image;
}

QImage qrImage(const QString& text, int moduleSize, QrErrorCorrection level) {
    return renderQr(encodeQr(text, level), moduleSize);
}

}  // namespace orbelin::auth
