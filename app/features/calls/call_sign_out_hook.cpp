/*
 * Registers a sign-out hook that waits for the controller to hang up, and removes it on
 * destruction; the weak pointer makes it do nothing once the controller is gone.
 */
#include "features/calls/call_sign_out_hook.h"

#include "features/calls/controller/call_controller.h"

#include <QtCore/QPointer>

namespace orbelin::calls {

CallSignOutHook::CallSignOutHook(auth::SignOutHooks& hooks, CallController& controller)
    : hooks_(hooks) {
    id_ = hooks_.add([target = QPointer<CallController>(&controller)]() -> QCoro::Task<void> {
        if (target) {
            co_await target->hangUpBeforeSignOut();
        }
    });
}

CallSignOutHook::~CallSignOutHook() {
    hooks_.remove(id_);
}

}  // namespace orbelin::calls
