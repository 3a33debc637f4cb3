/*
 * Holds in memory what the fake Google and Apple sign-in pages need from one request to the next.
 * A code or id token is returned in plain form when issued and stored under its hash, so a lookup
 * hashes what the caller presents. Finding an entry does not consume it; the used flag of a code's
 * grant is left to the caller.
 */
#include "devserver/state/identity_fakes.h"

#include "devserver/state/tokens.h"

namespace orbelin::devserver {

OAuthFakes::OAuthFakes() {
    // Local runs can press the buttons without any set-up.
    google_ = OAuthAccount{QStringLiteral("google.user@orbelin.test"), true, {}, {}};
    apple_ = OAuthAccount{QStringLiteral("apple.user@orbelin.test"), true, QStringLiteral("Apple"),
                          QStringLiteral("User")};
}

void OAuthFakes::setAccount(OAuthProvider provider, const OAuthAccount& account) {
    (provider == OAuthProvider::google ? google_ : apple_) = account;
}

const OAuthAccount& OAuthFakes::account(OAuthProvider provider) const {
    return provider == OAuthProvider::google ? google_ : apple_;
}

void OAuthFakes::setNextError(OAuthProvider provider, const QString& error) {
    // Replaces an error still waiting for this provider, so the last one set counts.
    nextErrors_.insert(static_cast<int>(provider), error);
}

QString OAuthFakes::takeNextError(OAuthProvider provider) {
    return nextErrors_.take(static_cast<int>(provider));
}

QString OAuthFakes::issueGoogleCode(const GoogleCodeGrant& grant) {
    const QString code = newToken("4/");
    googleCodes_.insert(tokenHash(code), grant);
    return code;
}

GoogleCodeGrant* OAuthFakes::findGoogleCode(const QString& code) {
    const auto it = googleCodes_.find(tokenHash(code));
    // The pointer leads into the hash, so the caller can change the grant, but a later
    // issueGoogleCode may move it; do not keep it across one.
    return it == googleCodes_.end() ? nullptr : &it.value();
}

QString OAuthFakes::issueIdToken(const ProviderIdToken& token) {
    const QString idToken = newToken(token.provider == OAuthProvider::google ? "gid_" : "aid_");
    idTokens_.insert(tokenHash(idToken), token);
    return idToken;
}

std::optional<ProviderIdToken> OAuthFakes::findIdToken(const QString& idToken) const {
    const auto it = idTokens_.constFind(tokenHash(idToken));
    if (it == idTokens_.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

// Asking records the subject, so a second call for the same sign-in returns false.
bool OAuthFakes::firstAppleSignIn(const QString& subject) {
    if (appleSubjectsSeen_.contains(subject)) {
        return false;
    }
    appleSubjectsSeen_.insert(subject);
    return true;
}

// The same e-mail is the same provider account, so repeated sign-ins find one identity user.
QString OAuthFakes::subjectFor(OAuthProvider provider, const QString& email) {
    const QString hash = tokenHash(email.trimmed().toLower()).left(20);
    return provider == OAuthProvider::google ? QStringLiteral("1") + hash
                                             : QStringLiteral("001.") + hash;
}

}  // namespace orbelin::devserver
