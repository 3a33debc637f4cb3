#pragma once

namespace orbelin::devserver {

class DevState;
class Router;

// GET and PATCH /v1/me.
void addMeRoutes(Router& router, DevState& state);

}  // namespace orbelin::devserver
