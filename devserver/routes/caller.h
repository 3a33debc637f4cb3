#pragma once

#include "devserver/http/recorded_request.h"
#include "devserver/state/sessions.h"
#include "devserver/state/users.h"

namespace orbelin::devserver {

class DevState;

// The signed-in user behind a request's bearer token.
struct Caller {
    UserRecord user;
    SessionInfo session;
};

// The caller of an authenticated route. Throws Refusal: 401 UNAUTHORIZED for a missing,
// unknown or expired access token or an ended session, 403 for a closed account.
Caller authenticate(const RecordedRequest& request, DevState& state);

// Throws Refusal 403 ACCOUNT_DELETED / ACCOUNT_BANNED when the account is closed.
void refuseClosedAccount(const UserRecord& user);

}  // namespace orbelin::devserver
