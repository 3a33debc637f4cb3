#pragma once

namespace orbelin::devserver {

class AuthControls;
class LinkControls;
class Router;

// Users, sessions and link codes over HTTP under /test/ (only with --test-api).
void addAuthTestRoutes(Router& router, AuthControls& auth, LinkControls& links);

}  // namespace orbelin::devserver
