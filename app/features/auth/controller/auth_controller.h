#pragma once

#include "core/api/session.h"
#include "core/base/cancel_token.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/merged_notify.h"
#include "core/runtime/provider.h"
#include "features/auth/account.h"
#include "features/auth/controller/auth_state.h"
#include "features/auth/profile_update.h"
#include "features/auth/sign_in_outcome.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace orbelin::auth {

class AuthRepository;
class CachedAccountStore;
class SessionStore;
class SignOutCleanupGate;
class SignOutHooks;

// Holds the app's one AuthState and runs every step that changes it. Operations fail
// towards the calling screen (AuthFailure, ApiError) and then leave the state as it was.
//
// Results of steps that were overtaken (a sign-out, a session end, "use another email")
// are dropped by the controller's generation, which those steps raise.
class AuthController : public QObject {
    Q_OBJECT
public:
    // Every reference must outlive the controller.
    AuthController(AuthRepository& repository, SessionStore& sessionStore,
                   CachedAccountStore& cachedAccount, SignOutHooks& hooks,
                   SignOutCleanupGate& cleanupGate, QObject* parent = nullptr);
    ~AuthController() override;

    const AuthState& state() const { return state_; }
    // Above 0 while a restore, a sign-in or a verification check runs.
    int busyCount() const { return busy_; }
    bool isBusy() const { return busy_ > 0; }
    std::uint64_t generation() const { return generation_; }

    // Restores the session at start and on "Try again"; never fails (the outcome is state).
    QCoro::Task<void> restore();

    QCoro::Task<void> signInWithPassword(QString email, QString password);
    QCoro::Task<void> signUp(QString email, QString password);
    QCoro::Task<void> signInWithGoogle();
    QCoro::Task<void> signInWithApple();
    // The session of an approved QR link.
    QCoro::Task<void> signInWithSession(core::Session session);

    // The user says the e-mail is verified; true when the state moved on.
    QCoro::Task<bool> confirmVerified();
    QCoro::Task<void> resendVerification();
    // Drops the unverified sign-up or sign-in and returns to the sign-in screen.
    QCoro::Task<void> useAnotherEmail();
    QCoro::Task<void> sendPasswordReset(QString email);

    // The first display name (from AuthNeedsName).
    QCoro::Task<void> saveDisplayName(QString name, core::CancelTokenPtr cancel = {});
    // "Yes" on /linked: clears the link flag of an AuthSignedIn state.
    void confirmLink();
    // serverAlreadyKnows: the backend has already ended the session (a refused link), so
    // no logout request is sent.
    QCoro::Task<void> signOut(bool serverAlreadyKnows = false);
    // Profile editing: PATCH /v1/me; the answer becomes AuthSignedIn when still current.
    QCoro::Task<Account> updateProfile(ProfileUpdate update, core::CancelTokenPtr cancel = {});

Q_SIGNALS:
    // After every change of the state, with the state before it.
    void stateChanged(const orbelin::auth::AuthState& previous,
                      const orbelin::auth::AuthState& current);
    // What the service container's watchers follow: merged, once per event-loop turn
    // after any number of state changes in it (stateChanged comes with each).
    void changed();

private:
    using Action = std::function<QCoro::Task<SignInOutcome>()>;

    QCoro::Task<void> restoreBody(std::uint64_t g);
    QCoro::Task<void> runSignIn(Action action, bool linked = false);
    QCoro::Task<bool> confirmVerifiedBody(std::uint64_t g);
    bool applyOutcome(std::uint64_t g, const SignInOutcome& outcome, bool linked);
    bool setStateIfCurrent(std::uint64_t g, AuthState next);
    void setState(AuthState next);
    void onSessionEnded(std::optional<core::AccountClosed> reason);
    void onStateChanged(const AuthState& previous, const AuthState& current);
    QCoro::Task<void> setLinkUnconfirmed(bool unconfirmed);
    void startSetLinkUnconfirmed(bool unconfirmed);
    QCoro::Task<bool> readLinkUnconfirmed();
    std::optional<core::AccountClosed> takeEndReason();
    QCoro::Task<void> runSignOutHooks();

    AuthRepository& repository_;
    SessionStore& sessionStore_;
    CachedAccountStore& cachedAccount_;
    SignOutHooks& hooks_;
    SignOutCleanupGate& cleanupGate_;

    AuthState state_ = AuthLoading{};
    int busy_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<core::AccountClosed> endReason_;
    QMetaObject::Connection sessionEndedConnection_;
    core::MergedNotify notify_;
    core::TaskScope tasks_;  // last: goes first, while the rest still stands
};

extern const core::Provider<AuthController> authControllerProvider;

}  // namespace orbelin::auth
