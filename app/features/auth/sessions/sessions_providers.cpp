/*
 * Wires up the sessions objects: a SessionsApi over the API client and a SessionsList over that;
 * both hold plain references, so their sources must outlive them.
 */
#include "features/auth/sessions/sessions_providers.h"

#include "features/auth/auth_providers.h"

namespace orbelin::auth {

const core::Provider<SessionsApi> sessionsApiProvider{
    "sessionsApi", [](core::Ref& ref) {
        return std::make_shared<SessionsApi>(*ref.read(core::apiClientProvider));
    }};

const core::Provider<SessionsList> sessionsProvider{
    "sessions", [](core::Ref& ref) {
        return std::make_shared<SessionsList>(*ref.read(sessionsApiProvider));
    }};

}  // namespace orbelin::auth
