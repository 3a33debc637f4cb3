/*
 * Steers the identity state kept in DevState: accounts and their verified flag, the accounts the
 * OAuth fakes sign in, their next error and the device-name switch. The class stores nothing
 * itself, so a change lands in the state that the server's routes are given too. Where the state
 * reports failure by an empty result or false, the methods here throw instead.
 */
#include "devserver/controls/identity_controls.h"

#include "devserver/state/dev_state.h"
#include "devserver/state/state_error.h"

namespace orbelin::devserver {

QString IdentityControls::createUser(const QString& email, const QString& password,
                                     bool emailVerified) {
    const auto user = state_.identity().users().createWithPassword(email, password, emailVerified);
    // No user comes back when the address is taken; callers get an exception rather than an empty
    // id.
    if (!user) {
        throw IdentityConflict("identity e-mail taken");
    }
    return user->localId;
}

void IdentityControls::setEmailVerified(const QString& email, bool verified) {
    if (!state_.identity().users().setEmailVerified(email, verified)) {
        throw UnknownRecord("no identity user with that e-mail");
    }
}

QList<SentOobCode> IdentityControls::sentOobCodes() const {
    return state_.identity().sentOobCodes();
}

// The two name fields stay empty for Google; setAppleAccount fills them.
void IdentityControls::setGoogleAccount(const QString& email, bool emailVerified) {
    state_.identity().oauth().setAccount(OAuthProvider::google,
                                         OAuthAccount{email, emailVerified, {}, {}});
}

void IdentityControls::setAppleAccount(const QString& email, bool emailVerified,
                                       const QString& firstName, const QString& lastName) {
    state_.identity().oauth().setAccount(OAuthProvider::apple,
                                         OAuthAccount{email, emailVerified, firstName, lastName});
}

void IdentityControls::setNextOAuthError(OAuthProvider provider, const QString& error) {
    state_.identity().oauth().setNextError(provider, error);
}

void IdentityControls::setRefuseDeviceNames(bool refuse) {
    state_.identity().refuseDeviceNames = refuse;
}

}  // namespace orbelin::devserver
