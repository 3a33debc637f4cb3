/*
 * Wires authentication to navigation: the controller's state changes are copied into a cell, the
 * cell's change refreshes the router, and the router's redirect reads the cell. Each provider
 * hands its dependency to keepingAlive together with the new object; the redirect and GoToLocation
 * callbacks hold only raw pointers to theirs.
 */
#include "core/routing/router_providers.h"

#include "core/routing/auth_redirect.h"
#include "core/runtime/keep_alive.h"
#include "features/auth/controller/auth_controller.h"

namespace orbelin::core {

const Provider<AuthStateCell> authStateListenableProvider{
    "authStateListenable", [](Ref& ref) {
        auto controller = ref.read(auth::authControllerProvider);
        auto cell = std::make_unique<AuthStateCell>(controller->state());
        // The cell is the context object, so the connection ends with it and raw is not used after
        // it is gone.
        QObject::connect(controller.get(), &auth::AuthController::stateChanged, cell.get(),
                         [raw = cell.get()](const auth::AuthState&, const auth::AuthState& now) {
                             raw->setState(now);
                         });
        return keepingAlive(std::move(cell), controller);
    }};

const Provider<AppRouter> appRouterProvider{
    "appRouter", [](Ref& ref) {
        auto cell = ref.read(authStateListenableProvider);
        auto router = std::make_unique<AppRouter>(
            RouteTable::app(),
            [raw = cell.get()](const QString& matched) {
                // Reads the cell at call time, so a refresh sees the state that triggered it.
                return redirectForAuthState(raw->state(), matched);
            },
            QStringLiteral("/splash"));
        QObject::connect(cell.get(), &AuthStateCell::changed, router.get(), &AppRouter::refresh);
        return keepingAlive(std::move(router), cell);
    }};

const Provider<GoToLocation> goToLocationProvider{
    "goToLocation", [](Ref& ref) {
        auto router = ref.read(appRouterProvider);
        return keepingAlive(std::make_unique<GoToLocation>(
                                [raw = router.get()](const QString& to) { raw->go(to); }),
                            router);
    }};

}  // namespace orbelin::core
