#pragma once

#include "devserver/http/router.h"

namespace orbelin::devserver {

class IdentityState;

// POST /v1/accounts:signInWithIdp with a Google or Apple id token from the fake pages.
Reply signInWithIdp(const RouteRequest& request, IdentityState& identity);

}  // namespace orbelin::devserver
