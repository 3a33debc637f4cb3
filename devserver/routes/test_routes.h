#pragma once

namespace orbelin::devserver {

class DevServer;
class Router;

// The DevServer's control calls over HTTP under /test/, for scripts and manual runs. Only
// installed when the server is started with the test API.
void addTestRoutes(Router& router, DevServer& server);

}  // namespace orbelin::devserver
