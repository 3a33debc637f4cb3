// The backend-session steps of AuthRepository: completion, restore, sign-out, session end.
#include "core/api/api_client.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/auth/auth_repository.h"

#include <QtCore/QPointer>

namespace orbelin::auth {

namespace {}  // namespace

// The three fields describe one identity and are cleared together, so that no name or provider
// list is left for the next account.
void AuthRepository::forgetIdentity() {
    identitySession_.reset();
    providerIds_.clear();
    appleName_.reset();
}

// The body has no suspension point and QCoro tasks start at once, so the fields are already
// cleared when the call returns, even before anyone awaits it.
QCoro::Task<void> AuthRepository::clearIdentitySession() {
    forgetIdentity();
    co_return;
}

void AuthRepository::abortCancelled() {
    if (identitySession_) {
        forgetIdentity();
    }
    throw AuthFailure(AuthFailureCode::cancelled);
}

// Pass the generation_ read before the wait. If it was 3 and an expiry made it 4, the caller gets
// the hook's clear to wait on instead of starting a second one.
core::SharedFuture<void> AuthRepository::clearIdentityUnlessChanged(
    std::uint64_t repositoryGeneration) {
    if (generation_ == repositoryGeneration) {
        return core::SharedFuture<void>::fromTask(clearIdentitySession());
    }
    // The session-expiry hook has already started a clear.
    return pendingIdentityClear_;
}

// The counter rises first so that a waiting restoreSession can notice the expiry. The signal comes
// last, when the identity is already forgotten, so slots see the cleaned-up state.
void AuthRepository::handleSessionExpired() {
    ++generation_;
    pendingIdentityClear_ = core::SharedFuture<void>::fromTask(clearIdentitySession());
    if (!sessionEndedClosed_) {
        Q_EMIT sessionEnded(api_.lastEndReason());
    }
}

QCoro::Task<SignInOutcome> AuthRepository::storeBackendSession(core::Session session,
                                                               std::uint64_t generation) {
    QPointer<AuthRepository> self(this);
    // Checked again after storing, because storeSession is itself a wait during which the session
    // can change.
    if (api_.sessionGeneration() != generation) {
        abortCancelled();
    }
    bool stored = false;
    try {
        co_await api_.storeSession(session);
        stored = true;
    } catch (const core::ApiError&) {
    }
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    if (!stored) {
        co_await clearIdentitySession();
        throw AuthFailure(AuthFailureCode::signInFailed);
    }
    if (api_.sessionGeneration() != generation) {
        // A sign-out or session end came while storing: undo what was just stored.
        try {
            // A failure to undo is only logged: the sign-in ends as cancelled in any case.
            co_await api_.clearOvertakenSession(session.accessToken);
        } catch (...) {
            core::logFailure(lcAuth, QStringLiteral("login: overtaken session not cleared"),
                             std::current_exception());
        }
        if (!self) {
            throw AuthFailure(AuthFailureCode::cancelled);
        }
        abortCancelled();
    }

    std::optional<core::ApiError> failure;
    try {
        const Account account = co_await fetchAccount();
        co_return SignedInOutcome{account};
    } catch (const core::ApiError& error) {
        failure = error;
    }
    // A cancelled account read says nothing against the session, so it skips the logout that other
    // failures get.
    if (failure->kind() == core::ApiErrorKind::cancelled) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    // No half-signed-in session stays behind.
    if (self) {
        co_await api_.logout(true);
    }
    throw mapApiErrorToAuthFailure(*failure);
}

// None means that the stored session is unusable and the user must sign in again. Other failures,
// such as a lost network, are thrown, so the caller can tell the two apart.
QCoro::Task<std::optional<Account>> AuthRepository::restoreSession() {
    QPointer<AuthRepository> self(this);
    // This is the repository's own counter, raised by handleSessionExpired, not the API client's
    // session generation used by the sign-in flows.
    const std::uint64_t r = generation_;
    std::optional<core::ApiError> failure;
    try {
        co_await api_.refreshOnce();
        if (!self) {
            throw AuthFailure(AuthFailureCode::cancelled);
        }
        const Account account = co_await fetchAccount();
        co_return account;
    } catch (const core::ApiError& error) {
        failure = error;
    }
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    if (failure->code() == QLatin1String("INVALID_REFRESH_TOKEN")) {
        co_await clearIdentityUnlessChanged(r);
        co_return std::nullopt;
    }
    if (failure->kind() == core::ApiErrorKind::http && failure->status() == 401) {
        co_await api_.logout(true);
        if (self) {
            co_await clearIdentityUnlessChanged(r);
        }
        co_return std::nullopt;
    }
    throw mapApiErrorToAuthFailure(*failure);
}

QCoro::Task<void> AuthRepository::signOut(bool callBackend) {
    QPointer<AuthRepository> self(this);
    // The repository may be destroyed during the logout, hence the check before its identity
    // fields are touched.
    co_await api_.logout(callBackend);
    if (self) {
        co_await clearIdentitySession();
    }
}

}  // namespace orbelin::auth
