#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace orbelin::auth {

// n bytes from the system's cryptographically secure source, base64url without "=" padding
// (32 bytes -> 43 characters, 64 bytes -> 86).
QString randomUrlSafeBytes(int n);

// Base64url of the bytes with the "=" padding removed.
QString base64UrlNoPadding(const QByteArray& bytes);

// SHA-256 of the text's UTF-8 bytes as 64 lowercase hexadecimal digits.
QString sha256Hex(const QString& text);

}  // namespace orbelin::auth
