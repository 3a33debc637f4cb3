#pragma once

namespace orbelin::devserver {

class DevState;
class Router;

// The identity provider's REST calls: /v1/accounts:signUp, :signInWithPassword,
// :signInWithIdp, :lookup, :sendOobCode and the secure-token /v1/token.
void addIdentityRoutes(Router& router, DevState& state);

}  // namespace orbelin::devserver
