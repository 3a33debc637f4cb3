#pragma once

namespace orbelin::devserver {

class DevState;
class Router;

// The fake Google (/o/oauth2/v2/auth, /token) and Apple (/auth/authorize) pages, and the
// maker's Apple callback page (/auth/apple/callback) that forwards to the loopback listener.
void addOAuthRoutes(Router& router, DevState& state);

}  // namespace orbelin::devserver
