#pragma once

#include "core/api/session.h"
#include "core/api/session_end.h"
#include "core/base/cancel_token.h"
#include "core/runtime/async/shared_future.h"
#include "core/runtime/async/task_scope.h"
#include "features/auth/account.h"
#include "features/auth/identity/identity_tokens.h"
#include "features/auth/model/auth_failure.h"
#include "features/auth/sign_in_outcome.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orbelin::core {
class ApiClient;
class ApiError;
class Clock;
}  // namespace orbelin::core

namespace orbelin::auth {

class IdentityToolkitClient;
struct AppleSignInResult;

// The browser sign-ins: the Google id token, or the Apple result; none when the user
// cancelled, the wait timed out or no browser opened.
using GoogleSignInFlow = std::function<QCoro::Task<std::optional<QString>>()>;
using AppleSignInFlow = std::function<QCoro::Task<std::optional<AppleSignInResult>>()>;
// A device attestation token for the backend exchange, or none.
using AppCheckTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

// What the sign-in flows need besides the API client. Without an identity client the
// flows fail as signInFailed; without a browser flow that sign-in is cancelled.
struct SignInServices {
    std::shared_ptr<IdentityToolkitClient> identity;
    GoogleSignInFlow google;
    AppleSignInFlow apple;
    AppCheckTokenSource appCheck;  // empty: this build has no attestation service
    core::Clock* clock = nullptr;  // drives the app-check time limit
};

// The ApiError's meaning for a sign-in (rate limit, banned, ...).
AuthFailure mapApiErrorToAuthFailure(const core::ApiError& error);

// Every way of getting signed in, the backend session's completion and end, and the
// account calls of the backend. It keeps the identity provider's session between the
// steps of a sign-in (so "I've verified" and "Resend email" need no password again).
class AuthRepository : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kAppCheckLimit{5};

    // `api` must outlive the repository.
    explicit AuthRepository(core::ApiClient& api, SignInServices services = {},
                            QObject* parent = nullptr);
    ~AuthRepository() override;

    // ---- flows ----
    QCoro::Task<SignInOutcome> signInWithPassword(QString email, QString password);
    // Always NeedsVerificationOutcome: a new account verifies its e-mail first.
    QCoro::Task<SignInOutcome> signUp(QString email, QString password);
    QCoro::Task<SignInOutcome> signInWithGoogle();
    QCoro::Task<SignInOutcome> signInWithApple();
    QCoro::Task<SignInOutcome> recheckVerification();
    QCoro::Task<void> resendVerification();
    // An e-mail without an account counts as sent.
    QCoro::Task<void> sendPasswordReset(QString email);
    QCoro::Task<void> cancelVerification();

    // ---- backend session ----
    // Keeps a backend session got while the API client's generation was `generation` and
    // reads its account.
    QCoro::Task<SignInOutcome> storeBackendSession(core::Session session, std::uint64_t generation);
    // The stored session's account after a refresh; none when there is no usable session.
    QCoro::Task<std::optional<Account>> restoreSession();
    // Local session and stored keys cleared, the backend told when asked; then the
    // identity session forgotten.
    QCoro::Task<void> signOut(bool callBackend);
    // The API client's onSessionExpired hook.
    void handleSessionExpired();
    core::SharedFuture<void> clearIdentityUnlessChanged(std::uint64_t repositoryGeneration);
    QCoro::Task<void> clearIdentitySession();
    [[noreturn]] void abortCancelled();

    // ---- account ----
    // GET /v1/me (bearer token, refresh and retries of the API client). A body that does
    // not read as an account fails as ApiError unknown.
    QCoro::Task<Account> fetchAccount();
    // PATCH /v1/me {"displayName": the name trimmed at both ends}; the answer is the
    // updated account.
    QCoro::Task<Account> updateDisplayName(QString name, core::CancelTokenPtr cancel = {});
    // PATCH /v1/me with the profile update's body.
    QCoro::Task<Account> patchMe(core::Json body, core::CancelTokenPtr cancel = {});

    // ---- state ----
    core::ApiClient& api() { return api_; }
    std::uint64_t generation() const { return generation_; }
    core::SharedFuture<void> pendingIdentityClear() const { return pendingIdentityClear_; }
    const std::optional<IdentityTokens>& identitySession() const { return identitySession_; }
    const QStringList& providerIds() const { return providerIds_; }
    const std::optional<QString>& appleName() const { return appleName_; }
    // After this no more sessionEnded values are posted.
    void closeSessionEnded() { sessionEndedClosed_ = true; }
    bool isSessionEndedClosed() const { return sessionEndedClosed_; }

    // A device attestation token, limited to kAppCheckLimit; none on failure.
    QCoro::Task<std::optional<QString>> appCheckToken();

Q_SIGNALS:
    // The backend ended the session; the reason when it named one.
    void sessionEnded(std::optional<orbelin::core::AccountClosed> reason);

private:
    IdentityToolkitClient& identity();
    void forgetIdentity();
    QCoro::Task<SignInOutcome> completeSignIn(IdentityTokens tokens, std::uint64_t generation,
                                              QString fallbackEmail = {});
    QCoro::Task<SignInOutcome> exchangeIdToken(QString email, std::uint64_t generation,
                                               QString idToken);
    QCoro::Task<IdentityTokens> refreshIdentity();

    core::ApiClient& api_;
    SignInServices services_;
    std::uint64_t generation_ = 0;
    core::SharedFuture<void> pendingIdentityClear_;
    bool sessionEndedClosed_ = false;
    std::optional<IdentityTokens> identitySession_;
    QStringList providerIds_;
    std::optional<QString> appleName_;
    core::TaskScope tasks_;  // last: goes first
};

}  // namespace orbelin::auth
