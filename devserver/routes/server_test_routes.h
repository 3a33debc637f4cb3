#pragma once

namespace orbelin::devserver {

class FaultControls;
class RequestControls;
class Router;
class ServerClock;

// Faults, connection resets, the request log and the clock over HTTP under /test/ (only
// with --test-api).
void addServerTestRoutes(Router& router, FaultControls& faults, RequestControls& requests,
                         ServerClock& clock);

}  // namespace orbelin::devserver
