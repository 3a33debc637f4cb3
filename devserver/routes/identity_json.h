#pragma once

#include "devserver/http/reply.h"
#include "devserver/state/identity_state.h"

namespace orbelin::devserver {

// A text field of a request body; empty when absent or not a text.
QString textField(const Json& body, const char* key);

// The answer fields of a fresh sign-in: idToken, refreshToken, expiresIn (text seconds).
void putTokens(Json& answer, const IdentityTokenPair& tokens);

// The lookup form of a user, with its providerUserInfo.
Json identityUserJson(const IdentityUser& user, const QList<IdentityProviderInfo>& providers);

// The live identity user of an id token; refuses INVALID_ID_TOKEN, TOKEN_EXPIRED or
// USER_NOT_FOUND in the provider's error form.
IdentityUser userOfIdToken(IdentityState& identity, const QString& idToken);

}  // namespace orbelin::devserver
