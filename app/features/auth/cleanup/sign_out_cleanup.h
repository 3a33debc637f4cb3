#pragma once

#include "core/runtime/async/task_scope.h"
#include "core/runtime/provider.h"
#include "features/auth/controller/auth_state.h"
#include "platform/adapters/directory_function.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace orbelin::auth {

class AuthController;
class CleanupPendingFlag;
class SignOutCleanupGate;

// Removes the signed-out user's traces that live outside the chat store. Each step is taken
// from its service when the cleanup is created.
struct SignOutCleanupSteps {
    using Step = std::function<QCoro::Task<void>()>;

    Step clearMediaCache;
    Step clearNotifications;
    Step clearBadge;
    Step resetNotificationSwitches;
    platform::DirectoryFunction postVideosDir;
    platform::DirectoriesFunction pickedFilesDirs;
    Step clearVideoToolsCache;
};

// Runs the cleanup after a signed-in user became signed out, and again at the next start
// when an earlier run was cut short (the pending flag is removed only after a full run).
// A new sign-in waits for a running cleanup through the gate.
class SignOutCleanup : public QObject {
    Q_OBJECT
public:
    // Every reference must outlive the cleanup. Follows the controller's state changes
    // from now on (the present state is not replayed).
    SignOutCleanup(SignOutCleanupSteps steps, CleanupPendingFlag& flag, SignOutCleanupGate& gate,
                   AuthController& controller, QObject* parent = nullptr);
    ~SignOutCleanup() override;

    void onAuthChange(const AuthState& previous, const AuthState& current);
    // The seven steps in order; every failure is logged and the next step runs.
    QCoro::Task<void> run();

private:
    QCoro::Task<void> runAndClearFlag();
    QCoro::Task<void> runStep(const char* name, const SignOutCleanupSteps::Step& step);

    SignOutCleanupSteps steps_;
    CleanupPendingFlag& flag_;
    SignOutCleanupGate& gate_;
    AuthController& controller_;
    core::TaskScope tasks_;  // last: goes first
};

extern const core::Provider<SignOutCleanup> signOutCleanupProvider;

}  // namespace orbelin::auth
