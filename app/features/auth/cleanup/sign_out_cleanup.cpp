/*
 * Clears what a signed-out account left on the device and keeps a flag that says whether this work
 * is still owed. The controller's state changes arrive in onAuthChange, which sets the flag on
 * sign-in and starts the cleanup on sign-out. The cleanup goes to the gate as a shared future, and
 * runStep turns each step's exception into a log line so that the flag can be cleared at the end.
 */
#include "features/auth/cleanup/sign_out_cleanup.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/files/atomic_file.h"
#include "features/auth/cleanup/picked_files.h"
#include "features/auth/cleanup_pending_flag.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/controller/sign_out_cleanup_gate.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>

namespace orbelin::auth {

namespace {

// A failed write does not stop the cleanup in this process: onAuthChange also starts it when the
// state goes straight from AuthSignedIn to AuthSignedOut.
QCoro::Task<void> markPending(CleanupPendingFlag& flag) {
    try {
        co_await flag.set(true);
    } catch (...) {
        // The preferences store reports its own write failures.
    }
}

}  // namespace

SignOutCleanup::SignOutCleanup(SignOutCleanupSteps steps, CleanupPendingFlag& flag,
                               SignOutCleanupGate& gate, AuthController& controller,
                               QObject* parent)
    : QObject(parent)
    , steps_(std::move(steps))
    , flag_(flag)
    , gate_(gate)
    , controller_(controller)
    , tasks_(QStringLiteral("sign-out cleanup"), lcAuth) {
    connect(&controller_, &AuthController::stateChanged, this, &SignOutCleanup::onAuthChange);
}

SignOutCleanup::~SignOutCleanup() = default;

void SignOutCleanup::onAuthChange(const AuthState& previous, const AuthState& current) {
    if (isState<AuthSignedIn>(current)) {
        // A change from one AuthSignedIn to another, such as after a profile edit, finds the flag
        // set and writes nothing.
        if (!flag_.value()) {
            tasks_.start(QStringLiteral("cleanup flag write"), markPending(flag_));
        }
        return;
    }
    // At start the state goes from AuthLoading to AuthSignedOut, so only a flag left from earlier
    // triggers the cleanup there; with the flag false nothing runs.
    if (isState<AuthSignedOut>(current) && (isState<AuthSignedIn>(previous) || flag_.value())) {
        gate_.track(core::SharedFuture<void>::fromTask(runAndClearFlag()));
    }
}

QCoro::Task<void> SignOutCleanup::runAndClearFlag() {
    // Becomes null if the object is destroyed during run(); the flag then stays set and the
    // cleanup is repeated later.
    QPointer<SignOutCleanup> self(this);
    co_await run();
    // Someone who signed in meanwhile keeps the flag for their own session.
    if (self && !isState<AuthSignedIn>(controller_.state())) {
        co_await flag_.set(false);
    }
}

// An empty step is skipped, because calling an empty std::function would throw. The step is taken
// by reference, so the caller must keep it until the task ends.
QCoro::Task<void> SignOutCleanup::runStep(const char* name, const SignOutCleanupSteps::Step& step) {
    try {
        if (step) {
            co_await step();
        }
    } catch (...) {
        core::logFailure(
            lcAuth,
            QStringLiteral("sign-out: ") + QLatin1String(name) + QStringLiteral(" not cleared"),
            std::current_exception());
    }
}

QCoro::Task<void> SignOutCleanup::run() {
    QPointer<SignOutCleanup> self(this);
    // Copies: the steps must be able to finish even if the service goes away meanwhile.
    const SignOutCleanupSteps steps = steps_;
    co_await runStep("media cache", steps.clearMediaCache);
    co_await runStep("notifications", steps.clearNotifications);
    co_await runStep("badge", steps.clearBadge);
    co_await runStep("notification switches", steps.resetNotificationSwitches);
    // Wrapped as a step so that an exception from dirs() or a failed removal is logged like the
    // others. The folder is asked for now, not when the cleanup was created, and a missing folder
    // counts as done.
    const SignOutCleanupSteps::Step postVideos = [dirs =
                                                      steps.postVideosDir]() -> QCoro::Task<void> {
        if (!dirs) {
            co_return;
        }
        const QString path = dirs();
        QDir dir(path);
        if (dir.exists() && !dir.removeRecursively()) {
            throw core::FileAccessError("post videos folder not deleted");
        }
    };
    co_await runStep("post videos", postVideos);
    const SignOutCleanupSteps::Step pickedFiles =
        [dirs = steps.pickedFilesDirs]() -> QCoro::Task<void> {
        if (dirs) {
            deletePickedFileCopies(dirs());
        }
        // Makes the lambda a coroutine, although its work runs without waiting.
        co_return;
    };
    co_await runStep("picked files", pickedFiles);
    co_await runStep("video tools cache", steps.clearVideoToolsCache);
}

}  // namespace orbelin::auth
