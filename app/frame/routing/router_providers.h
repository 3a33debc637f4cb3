#pragma once

#include "core/runtime/state_provider.h"
#include "features/auth/controller/auth_state.h"
#include "frame/routing/app_router.h"

#include <functional>

namespace orbelin::frame {

// The authentication state as one value cell: created with the controller's state, then
// following every state it publishes. The router refreshes when it changes.
using AuthStateCell = core::StateHolder<auth::AuthState>;
extern const core::Provider<AuthStateCell> authStateListenableProvider;

// The one router: the app's route table, redirectForAuthState over the cell, "/splash"
// first. Lives as long as the container.
extern const core::Provider<AppRouter> appRouterProvider;

// Opens a location from outside the screens (toast and push taps), replacing the stack.
using GoToLocation = std::function<void(const QString& location)>;
extern const core::Provider<GoToLocation> goToLocationProvider;

}  // namespace orbelin::frame
