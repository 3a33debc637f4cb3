#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orbelin::auth {

// The identity session kept in memory while a sign-in completes.
struct IdentityTokens {
    QString idToken;
    QString refreshToken;
    QString email;  // empty when the provider gave none
    bool emailVerified = false;
};

// What lookup tells about the signed-in identity.
struct IdentityAccountInfo {
    bool emailVerified = false;
    QStringList providerIds;  // "password", "google.com", "apple.com" ...
};

// The answer of a secure-token refresh.
struct RefreshedIdToken {
    QString idToken;
    QString refreshToken;
};

}  // namespace orbelin::auth
