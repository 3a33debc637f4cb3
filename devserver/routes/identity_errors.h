#pragma once

#include "devserver/http/recorded_request.h"
#include "devserver/http/refusal.h"
#include "devserver/state/identity_state.h"

namespace orbelin::devserver {

// The identity provider's error form: {"error":{"code":400,"message":"EMAIL_NOT_FOUND",
// "errors":[...]}}; the message may go on after " : " with an explanation.
Refusal identityError(const QString& message, int status = 400);

// Refuses a call whose "key" query parameter is not the project's web API key.
void requireApiKey(const RecordedRequest& request, IdentityState& identity);

}  // namespace orbelin::devserver
