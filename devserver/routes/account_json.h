#pragma once

#include "devserver/http/reply.h"
#include "devserver/state/users.h"

namespace orbelin::devserver {

// The Account as GET /v1/me answers it.
Json accountJson(const UserRecord& user);

}  // namespace orbelin::devserver
