// AuthController: restore, sign-in, verification and the first display name.
#include "features/auth/controller/auth_controller.h"

#include "core/api/api_client.h"
#include "core/base/error_type.h"
#include "features/auth/account_cache.h"
#include "features/auth/auth_repository.h"
#include "features/auth/controller/auth_controller_internal.h"
#include "features/auth/controller/sign_out_cleanup_gate.h"

#include <QtCore/QPointer>

namespace orbelin::auth {

using detail::BusyGuard;

// Maps an outcome to its state; false means the step was overtaken and nothing changed. An account
// without a name goes to AuthNeedsName first, which carries linked along so that saveDisplayName
// can pass it on to AuthSignedIn.
bool AuthController::applyOutcome(std::uint64_t g, const SignInOutcome& outcome, bool linked) {
    struct ToState {
        bool linked;
        AuthState operator()(const SignedInOutcome& o) const {
            if (o.account.needsName()) {
                return AuthNeedsName{linked};
            }
            return AuthSignedIn{o.account, linked};
        }
        AuthState operator()(const NeedsVerificationOutcome& o) const {
            return AuthNeedsVerification{o.email, o.emailSent};
        }
        AuthState operator()(const SignInCancelled&) const { return AuthSignedOut{}; }
    };
    return setStateIfCurrent(g, std::visit(ToState{linked}, outcome));
}

QCoro::Task<void> AuthController::restore() {
    QPointer<AuthController> self(this);
    const BusyGuard<AuthController> busy(this, busy_);
    // Taken before the first wait, so that a sign-out or session end during any co_await below
    // makes the later setStateIfCurrent calls do nothing.
    const std::uint64_t g = generation_;
    setState(AuthLoading{});

    std::optional<Account> account;
    // The exceptions are kept in locals because the handling below has to wait for the link flag,
    // and co_await is not allowed inside a catch handler.
    std::optional<AuthFailure> failure;
    QString otherFailure;
    try {
        account = co_await repository_.restoreSession();
    } catch (const AuthFailure& error) {
        failure = error;
    } catch (...) {
        otherFailure = core::typeNameOf(std::current_exception());
    }
    if (!self) {
        co_return;
    }

    if (!otherFailure.isEmpty()) {
        core::logFailure(lcAuth, QStringLiteral("restore failed"), otherFailure);
        setStateIfCurrent(g, AuthRestoreFailed{AuthFailure(AuthFailureCode::signInFailed)});
        co_return;
    }
    if (failure) {
        // Offline with a named cached account: start signed in.
        std::optional<Account> cached;
        // Only a network failure may fall back to the cache; with any other code the session
        // itself may be the problem, so the result is AuthRestoreFailed.
        if (failure->code() == AuthFailureCode::network) {
            cached = cachedAccount_.read();
        }
        bool linked = false;
        if (cached) {
            linked = co_await readLinkUnconfirmed();
            if (!self) {
                co_return;
            }
        }
        // A cached account that still needs a name is not enough to start with, because saving the
        // name needs the server.
        if (cached && !cached->needsName()) {
            setStateIfCurrent(g, AuthSignedIn{*cached, linked});
        } else {
            setStateIfCurrent(g, AuthRestoreFailed{*failure});
        }
        co_return;
    }
    if (!account) {
        // Checked here as well because takeEndReason() empties the field while the argument is
        // built, before setStateIfCurrent could refuse. An overtaken restore must not use up the
        // reason.
        if (generation_ == g) {
            setStateIfCurrent(g, AuthSignedOut{takeEndReason()});
        }
        co_return;
    }
    const bool linked = co_await readLinkUnconfirmed();
    if (!self) {
        co_return;
    }
    if (account->needsName()) {
        setStateIfCurrent(g, AuthNeedsName{linked});
    } else {
        setStateIfCurrent(g, AuthSignedIn{*account, linked});
    }
}

// The common path of all sign-ins: run the action, wait for a running cleanup, store the link
// flag, then apply the outcome. An exception from the action goes to the caller and leaves the
// state as it was. After each wait self is checked, since the controller may be gone.
QCoro::Task<void> AuthController::runSignIn(Action action, bool linked) {
    QPointer<AuthController> self(this);
    const BusyGuard<AuthController> busy(this, busy_);
    const std::uint64_t g = generation_;
    const SignInOutcome outcome = co_await action();
    if (!self) {
        co_return;
    }
    // The previous account's cleanup must not remove the new account's data.
    const core::SharedFuture<void> gate = cleanupGate_.current();
    co_await gate;
    if (!self) {
        co_return;
    }
    // The flag is written before the state becomes signed in, so a restart right after it still
    // finds the link unconfirmed. Other outcomes have no signed-in account to confirm.
    if (linked && std::holds_alternative<SignedInOutcome>(outcome)) {
        co_await setLinkUnconfirmed(true);
        if (!self) {
            co_return;
        }
    }
    applyOutcome(g, outcome, linked);
}

QCoro::Task<void> AuthController::signInWithPassword(QString email, QString password) {
    // The captured strings live in the action, which runSignIn keeps in its coroutine frame until
    // the repository's task has finished.
    Action action = [this, email, password] {
        return repository_.signInWithPassword(email, password);
    };
    co_await runSignIn(std::move(action));
}

QCoro::Task<void> AuthController::signUp(QString email, QString password) {
    Action action = [this, email, password] {
        return repository_.signUp(email, password);
    };
    co_await runSignIn(std::move(action));
}

QCoro::Task<void> AuthController::signInWithGoogle() {
    Action action = [this] {
        return repository_.signInWithGoogle();
    };
    co_await runSignIn(std::move(action));
}

QCoro::Task<void> AuthController::signInWithApple() {
    Action action = [this] {
        return repository_.signInWithApple();
    };
    co_await runSignIn(std::move(action));
}

QCoro::Task<void> AuthController::signInWithSession(core::Session session) {
    // The API's session generation as it was at this call goes to the repository together with the
    // session. Passing true to runSignIn marks the result as a link that the user still has to
    // confirm.
    const std::uint64_t apiGeneration = repository_.api().sessionGeneration();
    Action action = [this, session, apiGeneration] {
        return repository_.storeBackendSession(session, apiGeneration);
    };
    co_await runSignIn(std::move(action), true);
}

QCoro::Task<bool> AuthController::confirmVerified() {
    QPointer<AuthController> self(this);
    const BusyGuard<AuthController> busy(this, busy_);
    const std::uint64_t g = generation_;
    const SignInOutcome outcome = co_await repository_.recheckVerification();
    if (!self) {
        co_return false;
    }
    // As in runSignIn, the new account waits until the previous one's cleanup is over.
    const core::SharedFuture<void> gate = cleanupGate_.current();
    co_await gate;
    if (!self) {
        co_return false;
    }
    const bool applied = applyOutcome(g, outcome, false);
    // An address that is still unverified updates the state too, but counts as not having moved
    // on, so the result is false.
    co_return applied && !std::holds_alternative<NeedsVerificationOutcome>(outcome);
}

QCoro::Task<void> AuthController::resendVerification() {
    co_await repository_.resendVerification();
}

QCoro::Task<void> AuthController::sendPasswordReset(QString email) {
    co_await repository_.sendPasswordReset(std::move(email));
}

QCoro::Task<void> AuthController::useAnotherEmail() {
    QPointer<AuthController> self(this);
    // Raised twice: from 4 to 5 here, which drops steps already running, and to 6 after the wait,
    // which drops those that started meanwhile with 5. If cancelVerification throws, the state
    // stays as it was.
    ++generation_;
    co_await repository_.cancelVerification();
    if (!self) {
        co_return;
    }
    ++generation_;
    setStateIfCurrent(generation_, AuthSignedOut{});
}

QCoro::Task<void> AuthController::saveDisplayName(QString name, core::CancelTokenPtr cancel) {
    QPointer<AuthController> self(this);
    const std::uint64_t g = generation_;
    // Copied before the wait because state_ may change during it. The link mark is taken from
    // AuthNeedsName; from any other state it is false.
    const AuthState before = state_;
    const Account account =
        co_await repository_.updateDisplayName(std::move(name), std::move(cancel));
    if (!self) {
        co_return;
    }
    const auto* needsName = std::get_if<AuthNeedsName>(&before);
    const bool linked = needsName && needsName->linkUnconfirmed;
    setStateIfCurrent(g, AuthSignedIn{account, linked});
}

}  // namespace orbelin::auth
