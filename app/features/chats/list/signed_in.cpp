/*
 * Derives the signed-in flag from the auth controller's state, through a selector that reduces the
 * controller to the one bool watchers need.
 */
#include "features/chats/list/signed_in.h"

#include "features/auth/controller/auth_controller.h"

namespace orbelin::chats {

const core::Provider<bool> isSignedInProvider{
    "isSignedIn", [](core::Ref& ref) {
        return std::make_shared<bool>(
            ref.watch(auth::authControllerProvider, [](const auth::AuthController& controller) {
                return auth::isState<auth::AuthSignedIn>(controller.state());
            }));
    }};

}  // namespace orbelin::chats
