#pragma once

#include "devserver/http/refusal.h"
#include "devserver/http/router.h"

namespace orbelin::devserver {

// Readers of the /test/ control bodies: each refuses a wrong type with 400 INVALID_REQUEST.
Refusal invalidControl(const char* what);

// The body as a JSON object; an empty body is an empty object.
Json controlBody(const RouteRequest& request);

qint64 requiredInt(const Json& body, const char* key);
// Empty when absent or null.
QString optionalText(const Json& body, const char* key);
QString requiredText(const Json& body, const char* key);
bool requiredBool(const Json& body, const char* key);
// The fallback when absent or null.
qint64 optionalInt(const Json& body, const char* key, qint64 fallback);
bool optionalBool(const Json& body, const char* key, bool fallback);

Reply okReply();

// Unknown ids (UnknownRecord) become 404 rather than a server error.
RouteHandler control(RouteHandler handler);

}  // namespace orbelin::devserver
