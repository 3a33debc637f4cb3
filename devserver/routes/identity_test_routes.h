#pragma once

namespace orbelin::devserver {

class DevServer;
class Router;

// The identity and OAuth controls over HTTP under /test/ (only with --test-api).
void addIdentityTestRoutes(Router& router, DevServer& server);

}  // namespace orbelin::devserver
