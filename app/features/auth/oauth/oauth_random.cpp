/*
 * Makes the random strings and text encodings the sign-in flows need, drawing on the system random
 * source and Qt's hash and base64 code.
 */
#include "features/auth/oauth/oauth_random.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>

#include <cstring>
#include <vector>

namespace orbelin::auth {

QString randomUrlSafeBytes(int n) {
    if (n <= 0) {
        return {};
    }
    // Whole 32-bit words from the system source; every byte of them is uniform.
    std::vector<quint32> words(static_cast<std::size_t>((n + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    QByteArray bytes(n, Qt::Uninitialized);
    std::memcpy(bytes.data(), words.data(), static_cast<std::size_t>(n));
    return base64UrlNoPadding(bytes);
}

QString base64UrlNoPadding(const QByteArray& bytes) {
    // The URL alphabet has "-" and "_" in place of "+" and "/", so the result can stand in a query
    // unescaped.
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sha256Hex(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace orbelin::auth
