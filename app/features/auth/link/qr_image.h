#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

#include <stdexcept>
#include <utility>
#include <vector>

namespace orbelin::auth {

enum class QrErrorCorrection { low, medium, quartile, high };

// Why a QR code could not be made.
enum class QrErrorKind { invalidInput, tooLarge, outOfMemory, invalidSize };

// A QR code could not be encoded or rendered. The message never holds the encoded text.
class QrCodeError : public std::runtime_error {
public:
    QrCodeError(QrErrorKind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind) {}
    QrErrorKind kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QrErrorKind kind_;
};

// The modules of one QR symbol, without a quiet zone; (0, 0) is the top-left module.
class QrMatrix {
public:
    QrMatrix(int size, std::vector<bool> dark) : size_(size), dark_(std::move(dark)) {}
    int size() const { return size_; }
    bool isDark(int x, int y) const { return dark_[static_cast<size_t>(y) * size_ + x]; }

private:
    int size_;
    std::vector<bool> dark_;
};

// Encodes the text as UTF-8 bytes; the symbol version is the smallest that fits.
QrMatrix encodeQr(const QString& text, QrErrorCorrection level = QrErrorCorrection::low);

// Black square modules on white, moduleSize pixels each, with a white quiet zone of
// quietZoneModules modules on every side.
QImage renderQr(const QrMatrix& matrix, int moduleSize, int quietZoneModules = 4);

// encodeQr then renderQr.
QImage qrImage(const QString& text, int moduleSize,
               QrErrorCorrection level = QrErrorCorrection::low);

}  // namespace orbelin::auth
