#pragma once

namespace orbelin::devserver {

class IdentityControls;
class Router;

// The identity and OAuth controls over HTTP under /test/ (only with --test-api).
void addIdentityTestRoutes(Router& router, IdentityControls& identity);

}  // namespace orbelin::devserver
