#pragma once

#include "core/api/api_error.h"
#include "core/base/json.h"
#include "features/auth/identity/identity_tokens.h"
#include "features/auth/model/auth_failure.h"

#include <QtCore/QString>

namespace orbelin::auth {

// Readers of the identity provider's answers; each throws FirebaseRestException.

// "idToken" and "refreshToken" non-empty texts (else BAD_RESPONSE); "email" a text or
// absent; emailVerified only when exactly true.
IdentityTokens parseIdentityTokens(const core::Json& answer);

// The first of a non-empty "users" list (else USER_NOT_FOUND).
IdentityAccountInfo parseAccountInfo(const core::Json& answer);

// "id_token" and "refresh_token", both required (else BAD_RESPONSE).
RefreshedIdToken parseRefreshedIdToken(const core::Json& answer);

// The provider code of a failed exchange: the error body's "error"."message" up to its
// first blank or colon, else "HTTP_<status>" when an answer came, else "network".
QString identityErrorCode(const core::TransportFailure& failure);

// The sign-in failure a provider code stands for; unknown codes are logged.
AuthFailureCode mapIdentityErrorCode(const QString& code);

}  // namespace orbelin::auth
