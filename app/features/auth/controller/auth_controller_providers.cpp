/*
 * Builds the one AuthController from five shared objects, reading each from its own provider so
 * that the rest of the app works on the same instances.
 */
#include "core/runtime/keep_alive.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/controller/sign_out_cleanup_gate.h"
#include "features/auth/controller/sign_out_hooks.h"

namespace orbelin::auth {

const core::Provider<AuthController> authControllerProvider{
    "authController", [](core::Ref& ref) {
        auto repository = ref.read(authRepositoryProvider);
        auto sessions = ref.read(sessionStoreProvider);
        auto cached = ref.read(cachedAccountStoreProvider);
        auto hooks = ref.read(signOutHooksProvider);
        auto gate = ref.read(signOutCleanupGateProvider);
        // The constructor gets the dereferenced objects, not the handles, so the handles go along
        // here to live as long as the controller.
        return core::keepingAlive(
            std::make_unique<AuthController>(*repository, *sessions, *cached, *hooks, *gate),
            repository, sessions, cached, hooks, gate);
    }};

}  // namespace orbelin::auth
