// AuthController: the state, its listener, the session end and the sign-out.
#include "features/auth/controller/auth_controller.h"

#include "core/api/api_client.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/auth/account_cache.h"
#include "features/auth/auth_repository.h"
#include "features/auth/controller/auth_controller_internal.h"
#include "features/auth/controller/sign_out_hooks.h"
#include "features/auth/session_store.h"

#include <QtCore/QPointer>

#include <exception>

namespace orbelin::auth {

namespace {

// The account is taken by value because the task may still be writing after the state it came from
// has been replaced. A failed write is only logged, so the sign-in stands.
QCoro::Task<void> writeCachedAccount(CachedAccountStore& store, Account account) {
    try {
        co_await store.write(std::move(account));
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("cached account not stored"),
                         std::current_exception());
    }
}

QCoro::Task<void> clearCachedAccount(CachedAccountStore& store) {
    try {
        co_await store.clear();
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("cached account not cleared"),
                         std::current_exception());
    }
}

}  // namespace

AuthController::AuthController(AuthRepository& repository, SessionStore& sessionStore,
                               CachedAccountStore& cachedAccount, SignOutHooks& hooks,
                               SignOutCleanupGate& cleanupGate, QObject* parent)
    : QObject(parent)
    , repository_(repository)
    , sessionStore_(sessionStore)
    , cachedAccount_(cachedAccount)
    , hooks_(hooks)
    , cleanupGate_(cleanupGate)
    , notify_(this, [this] { Q_EMIT changed(); })
    , tasks_(QStringLiteral("auth controller"), lcAuth) {
    sessionEndedConnection_ =
        connect(&repository_, &AuthRepository::sessionEnded, this, &AuthController::onSessionEnded);
}

// QObject would cut the connection only in its own destructor, after the members are gone, and
// onSessionEnded needs them.
AuthController::~AuthController() {
    disconnect(sessionEndedConnection_);
}

// state_ is replaced first, so a slot that asks state() already sees the new value. stateChanged
// is emitted even when both states are equal; only onStateChanged filters that case.
void AuthController::setState(AuthState next) {
    const AuthState previous = std::exchange(state_, std::move(next));
    onStateChanged(previous, state_);
    Q_EMIT stateChanged(previous, state_);
    notify_.notifyLater();
}

// For steps that waited: g is the generation they saw at their start. If a sign-out raised it from
// 3 to 4 meanwhile, a step holding 3 changes nothing and gets false.
bool AuthController::setStateIfCurrent(std::uint64_t g, AuthState next) {
    if (generation_ != g) {
        return false;
    }
    // An end reason belongs to the session that ended, so moving on to another state drops it
    // before a later sign-out could show it.
    if (!isState<AuthSignedOut>(next)) {
        endReason_.reset();
    }
    setState(std::move(next));
    return true;
}

// Only signed in and signed out touch the cached account. AuthLoading and AuthRestoreFailed leave
// it alone, which restore() relies on when it falls back to the cached account offline.
void AuthController::onStateChanged(const AuthState& previous, const AuthState& current) {
    if (previous == current) {
        return;
    }
    if (const auto* signedIn = std::get_if<AuthSignedIn>(&current)) {
        tasks_.start(QStringLiteral("cached account write"),
                     writeCachedAccount(cachedAccount_, signedIn->account));
    } else if (isState<AuthSignedOut>(current)) {
        tasks_.start(QStringLiteral("cached account clear"), clearCachedAccount(cachedAccount_));
    }
}

// Reading empties the field, so a reason is shown once.
std::optional<core::AccountClosed> AuthController::takeEndReason() {
    return std::exchange(endReason_, std::nullopt);
}

QCoro::Task<void> AuthController::setLinkUnconfirmed(bool unconfirmed) {
    try {
        co_await sessionStore_.writeLinkUnconfirmed(unconfirmed);
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("link flag not stored"), std::current_exception());
    }
}

void AuthController::startSetLinkUnconfirmed(bool unconfirmed) {
    // Not waited for: the state change does not depend on the flag's write.
    tasks_.start(QStringLiteral("link flag write"), setLinkUnconfirmed(unconfirmed));
}

// A failed read counts as false, so the user is not asked to confirm the link.
QCoro::Task<bool> AuthController::readLinkUnconfirmed() {
    try {
        const bool unconfirmed = co_await sessionStore_.readLinkUnconfirmed();
        co_return unconfirmed;
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("link flag not read"), std::current_exception());
    }
    co_return false;
}

void AuthController::onSessionEnded(std::optional<core::AccountClosed> reason) {
    // Stored before the early return below, so that a running restore() can still take it.
    if (reason) {
        endReason_ = reason;
    }
    // A running step picks the reason up itself.
    if (busy_ > 0 || isState<AuthLoading>(state_) || isState<AuthSignedOut>(state_)) {
        return;
    }
    // Raised before the state changes, so that an answer still on its way, such as from
    // updateProfile, cannot sign the user in again.
    ++generation_;
    startSetLinkUnconfirmed(false);
    setState(AuthSignedOut{takeEndReason()});
}

void AuthController::confirmLink() {
    const auto* signedIn = std::get_if<AuthSignedIn>(&state_);
    if (!signedIn || !signedIn->linkUnconfirmed) {
        return;
    }
    startSetLinkUnconfirmed(false);
    // Passing the present generation always matches, as nothing was awaited here. The new state is
    // built from a copy of the account before the one signedIn points into is replaced.
    setStateIfCurrent(generation_, AuthSignedIn{signedIn->account, false});
}

QCoro::Task<void> AuthController::runSignOutHooks() {
    // A local copy: hooks may be added or removed while one is awaited, and the loop needs no
    // member of the controller after this.
    const std::vector<SignOutHooks::Hook> hooks = hooks_.snapshot();
    for (const SignOutHooks::Hook& hook : hooks) {
        try {
            co_await hook();
        } catch (...) {
            core::logFailure(lcAuth, QStringLiteral("sign-out hook failed"),
                             std::current_exception());
        }
    }
}

QCoro::Task<void> AuthController::signOut(bool serverAlreadyKnows) {
    QPointer<AuthController> self(this);
    QPointer<AuthRepository> repository(&repository_);
    // Raised before the hooks run, so results of steps already under way are dropped from here on.
    // The hooks still run before the repository ends the session.
    ++generation_;
    co_await runSignOutHooks();
    // Held back so that the user becomes signed out here even when the repository fails; the
    // caller gets the exception after that.
    std::exception_ptr failure;
    if (repository) {
        try {
            co_await repository->signOut(!serverAlreadyKnows);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self) {
        startSetLinkUnconfirmed(false);
        setState(AuthSignedOut{});
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<Account> AuthController::updateProfile(ProfileUpdate update,
                                                   core::CancelTokenPtr cancel) {
    QPointer<AuthController> self(this);
    const std::uint64_t g = generation_;
    // An exception leaves the state untouched. The account is returned even if the generation has
    // moved on and the state is not updated.
    const Account account = co_await repository_.patchMe(update.toJson(), std::move(cancel));
    if (self) {
        setStateIfCurrent(g, AuthSignedIn{account, false});
    }
    co_return account;
}

}  // namespace orbelin::auth
