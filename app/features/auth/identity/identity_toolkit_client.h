#pragma once

#include "core/base/build_settings.h"
#include "core/base/json.h"
#include "features/auth/identity/identity_tokens.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orbelin::core {
class Clock;
class HttpClient;
}  // namespace orbelin::core

namespace orbelin::auth {

// Where the identity provider is and which project this build is.
struct IdentityToolkitConfig {
    QString accountsHost = core::build::identityAccountsHost();
    QString secureTokenHost = core::build::identityTokenHost();
    QString webApiKey = configuredIdentityApiKey();  // sent with every call, never logged
    // The whole set of trusted CAs (development runs and tests); none trusts the system.
    std::optional<QList<QSslCertificate>> caCertificates;

    // The build setting ORBELIN_IDENTITY_API_KEY.
    static QString configuredIdentityApiKey();
};

// The thin client of the identity provider's REST interface (accounts and secure-token
// APIs). Every call throws FirebaseRestException for a provider or transport failure.
class IdentityToolkitClient {
public:
    IdentityToolkitClient(IdentityToolkitConfig config, core::Clock& clock);
    ~IdentityToolkitClient();
    IdentityToolkitClient(const IdentityToolkitClient&) = delete;
    IdentityToolkitClient& operator=(const IdentityToolkitClient&) = delete;

    // POST with "?key=<web API key>". The answer's JSON object, or an empty object when the
    // answer is not one.
    QCoro::Task<core::Json> postJson(QUrl url, QByteArray body,
                                     std::optional<QByteArray> contentType = std::nullopt);
    // POST <accounts host>/v1/accounts:<operation> with a JSON body.
    QCoro::Task<core::Json> accountsCall(QString operation, core::Json body);

    QCoro::Task<IdentityTokens> signInWithPassword(QString email, QString password);
    QCoro::Task<IdentityTokens> signUp(QString email, QString password);
    QCoro::Task<IdentityTokens> signInWithGoogleIdToken(QString idToken);
    QCoro::Task<IdentityTokens> signInWithAppleIdToken(QString idToken, QString rawNonce);
    QCoro::Task<IdentityAccountInfo> lookup(QString idToken);
    QCoro::Task<void> sendPasswordResetEmail(QString email);
    QCoro::Task<void> sendVerificationEmail(QString idToken);
    // POST <secure-token host>/v1/token, form body grant_type=refresh_token.
    QCoro::Task<RefreshedIdToken> refreshIdToken(QString refreshToken);

private:
    QCoro::Task<IdentityTokens> signInWithIdp(QString postBody);

    IdentityToolkitConfig config_;
    std::unique_ptr<core::HttpClient> http_;
};

}  // namespace orbelin::auth
