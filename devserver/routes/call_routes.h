#pragma once

namespace orbelin::devserver {

class CallBackend;
class DevState;
class Router;

// /v1/calls/...: start, get, answer, decline, hang up.
void addCallRoutes(Router& router, DevState& state, CallBackend& calls);

}  // namespace orbelin::devserver
