#pragma once

#include "devserver/state/identity_fakes.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <stdexcept>

namespace orbelin::devserver {

class DevState;

// createUser: the e-mail has an identity account already.
class IdentityConflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The identity provider and the Google and Apple fakes.
class IdentityControls {
public:
    explicit IdentityControls(DevState& state) : state_(state) {}

    // The localId; throws IdentityConflict for an e-mail that has an account.
    QString createUser(const QString& email, const QString& password, bool emailVerified);
    // Throws UnknownRecord for an e-mail that has no account.
    void setEmailVerified(const QString& email, bool verified);
    QList<SentOobCode> sentOobCodes() const;

    // Who signs in on the fake Google and Apple pages from now on.
    void setGoogleAccount(const QString& email, bool emailVerified);
    void setAppleAccount(const QString& email, bool emailVerified, const QString& firstName,
                         const QString& lastName);
    // The next authorisation of that provider answers "error=<error>" without a code/token.
    void setNextOAuthError(OAuthProvider provider, const QString& error);
    // The sign-in exchange refuses every device name but the default of its kind/platform.
    void setRefuseDeviceNames(bool refuse);

private:
    DevState& state_;
};

}  // namespace orbelin::devserver
