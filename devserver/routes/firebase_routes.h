#pragma once

namespace orbelin::devserver {

class DevState;
class Router;

// POST /v1/auth/firebase: an identity id token of this server for a backend session.
void addFirebaseRoutes(Router& router, DevState& state);

}  // namespace orbelin::devserver
