#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::auth {

// What a completed Apple browser sign-in hands to the identity provider.
struct AppleSignInResult {
    QString idToken;
    QString rawNonce;
    // Apple gives the user's name only at the first sign-in.
    std::optional<QString> name;
};

}  // namespace orbelin::auth
