#pragma once

#include <QtCore/QString>

namespace orbelin::devserver {

// A fresh opaque token: the prefix and 32 random bytes, base64url.
QString newToken(const char* prefix);

// What the database keeps instead of a token: its SHA-256, hex.
QString tokenHash(const QString& token);

}  // namespace orbelin::devserver
