/*
 * Builds the link calls on the API client taken from the provider container when the provider is
 * created.
 */
#include "features/auth/link/link_providers.h"

#include "features/auth/auth_providers.h"

namespace orbelin::auth {

const core::Provider<LinkApi> linkApiProvider{
    "linkApi", [](core::Ref& ref) {
        return std::make_shared<LinkApi>(*ref.read(core::apiClientProvider));
    }};

}  // namespace orbelin::auth
