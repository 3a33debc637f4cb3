#pragma once

namespace orbelin::devserver {

class DevState;
class Router;

// GET /v1/sessions, DELETE /v1/sessions/{id}, POST /v1/sessions/end-linked and
// /v1/sessions/reject-link; all for the caller's own account only.
void addSessionRoutes(Router& router, DevState& state);

}  // namespace orbelin::devserver
