#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace orbelin::devserver {

enum class OAuthProvider { google, apple };

// Who "signs in" on a fake authorisation page.
struct OAuthAccount {
    QString email;
    bool emailVerified = true;
    QString firstName;  // Apple only
    QString lastName;   // Apple only
};

// A Google authorisation code waiting for its exchange.
struct GoogleCodeGrant {
    QString redirectUri;
    QString codeChallenge;  // base64url(SHA-256(verifier)), no padding
    OAuthAccount account;
    bool used = false;
};

// What a fake Google or Apple id token asserts.
struct ProviderIdToken {
    OAuthProvider provider = OAuthProvider::google;
    QString subject;
    OAuthAccount account;
    QString nonceHash;  // Apple: SHA-256 hex of the raw nonce; empty when none was bound
};

// The e-mail an out-of-band code was "sent" to.
struct SentOobCode {
    QString requestType;  // "VERIFY_EMAIL", "PASSWORD_RESET"
    QString email;
};

// The in-memory side of the fake Google and Apple pages: the accounts that sign in there, a
// scripted next error, and the codes and id tokens they handed out (kept as hashes).
class OAuthFakes {
public:
    OAuthFakes();

    void setAccount(OAuthProvider provider, const OAuthAccount& account);
    const OAuthAccount& account(OAuthProvider provider) const;

    void setNextError(OAuthProvider provider, const QString& error);
    // The scripted error, once; empty when none is set.
    QString takeNextError(OAuthProvider provider);

    QString issueGoogleCode(const GoogleCodeGrant& grant);
    GoogleCodeGrant* findGoogleCode(const QString& code);

    QString issueIdToken(const ProviderIdToken& token);
    std::optional<ProviderIdToken> findIdToken(const QString& idToken) const;

    // True only the first time an Apple account comes through the page.
    bool firstAppleSignIn(const QString& subject);

    static QString subjectFor(OAuthProvider provider, const QString& email);

private:
    OAuthAccount google_;
    OAuthAccount apple_;
    QHash<int, QString> nextErrors_;
    QHash<QString, GoogleCodeGrant> googleCodes_;  // by code hash
    QHash<QString, ProviderIdToken> idTokens_;     // by token hash
    QSet<QString> appleSubjectsSeen_;
};

}  // namespace orbelin::devserver
