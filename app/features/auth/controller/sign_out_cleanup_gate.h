#pragma once

#include "core/runtime/async/shared_future.h"
#include "core/runtime/provider.h"

#include <qcoro/qcorotask.h>

namespace orbelin::auth {

// The sign-out cleanup that is running, so that a new sign-in waits for it before the new
// account's state is set (the old account's cleanup must not remove the new one's data).
class SignOutCleanupGate {
public:
    SignOutCleanupGate();

    // Done at first; otherwise done when every tracked cleanup has finished.
    core::SharedFuture<void> current() const { return current_; }
    // The gate now also waits for `cleanup`; its failure is swallowed.
    void track(core::SharedFuture<void> cleanup);

private:
    core::SharedFuture<void> current_;
};

extern const core::Provider<SignOutCleanupGate> signOutCleanupGateProvider;

}  // namespace orbelin::auth
