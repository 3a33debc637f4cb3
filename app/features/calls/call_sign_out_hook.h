#pragma once

#include "features/auth/controller/sign_out_hooks.h"

namespace orbelin::calls {

class CallController;

// Hangs up a running call before the backend logout for as long as it lives.
class CallSignOutHook {
public:
    CallSignOutHook(auth::SignOutHooks& hooks, CallController& controller);
    ~CallSignOutHook();
    CallSignOutHook(const CallSignOutHook&) = delete;
    CallSignOutHook& operator=(const CallSignOutHook&) = delete;

private:
    auth::SignOutHooks& hooks_;
    auth::SignOutHooks::HookId id_;
};

}  // namespace orbelin::calls
