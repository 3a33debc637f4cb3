#pragma once

namespace orbelin::devserver {

class DevState;
class Router;

// POST /v1/auth/refresh and POST /v1/auth/logout.
void addAuthRoutes(Router& router, DevState& state);

}  // namespace orbelin::devserver
