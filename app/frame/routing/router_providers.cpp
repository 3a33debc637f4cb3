/*
 * Wires authentication to navigation in three steps: a cell follows the controller's state, the
 * router's guard reads that cell, and a plain function forwards locations to the router. Each
 * provider reads the one before it and passes it to keepingAlive, because its callbacks hold raw
 * pointers or connections to it.
 */
#include "frame/routing/router_providers.h"

#include "core/runtime/keep_alive.h"
#include "features/auth/controller/auth_controller.h"
#include "frame/routing/auth_redirect.h"

namespace orbelin::frame {

const core::Provider<AuthStateCell> authStateListenableProvider{
    "authStateListenable", [](core::Ref& ref) {
        auto controller = ref.read(auth::authControllerProvider);
        auto cell = std::make_unique<AuthStateCell>(controller->state());
        // The cell is also the connection's context object, so Qt drops the connection when the
        // cell is destroyed and the raw pointer is not used afterwards.
        QObject::connect(controller.get(), &auth::AuthController::stateChanged, cell.get(),
                         [raw = cell.get()](const auth::AuthState&, const auth::AuthState& now) {
                             raw->setState(now);
                         });
        return core::keepingAlive(std::move(cell), controller);
    }};

const core::Provider<AppRouter> appRouterProvider{
    "appRouter", [](core::Ref& ref) {
        auto cell = ref.read(authStateListenableProvider);
        auto router = std::make_unique<AppRouter>(
            RouteTable::app(),
            [raw = cell.get()](const QString& matched) {
                // Reads the state at each guard call, so a refresh sees the current value.
                return redirectForAuthState(raw->state(), matched);
            },
            QStringLiteral("/splash"));
        QObject::connect(cell.get(), &AuthStateCell::changed, router.get(), &AppRouter::refresh);
        return core::keepingAlive(std::move(router), cell);
    }};

const core::Provider<GoToLocation> goToLocationProvider{
    "goToLocation", [](core::Ref& ref) {
        auto router = ref.read(appRouterProvider);
        return core::keepingAlive(std::make_unique<GoToLocation>(
                                      [raw = router.get()](const QString& to) { raw->go(to); }),
                                  router);
    }};

}  // namespace orbelin::frame
