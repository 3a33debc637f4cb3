#pragma once

#include "core/routing/app_router.h"
#include "core/runtime/state_provider.h"
#include "features/auth/controller/auth_state.h"

#include <functional>

namespace orbelin::core {

// The authentication state as one value cell: created with the controller's state, then
// following every state it publishes. The router refreshes when it changes.
using AuthStateCell = StateHolder<auth::AuthState>;
extern const Provider<AuthStateCell> authStateListenableProvider;

// The one router: the app's route table, redirectForAuthState over the cell, "/splash"
// first. Lives as long as the container.
extern const Provider<AppRouter> appRouterProvider;

// Opens a location from outside the screens (toast and push taps), replacing the stack.
using GoToLocation = std::function<void(const QString& location)>;
extern const Provider<GoToLocation> goToLocationProvider;

}  // namespace orbelin::core
