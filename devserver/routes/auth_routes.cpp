/*
 * Serves token refresh and logout on top of the session store in DevState. Refresh goes from body
 * to token to session to user, and only when all of them hold does it rotate the session and
 * answer with the new pair. Its refusals are thrown out of the handler, not returned. The handlers
 * keep a reference to the state, so it must outlive the router.
 */
#include "devserver/routes/auth_routes.h"

#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/routes/caller.h"
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

namespace {

Refusal invalidRequest() {
    return refuse(400, "INVALID_REQUEST", QStringLiteral("Malformed request body"));
}

// The reason is given only for a session that was found but has ended; an unknown token or a
// missing user gets the same 401 without one.
Refusal invalidRefreshToken(const QString& reason = QString()) {
    return refuse(401, "INVALID_REFRESH_TOKEN", QStringLiteral("Refresh token is not valid"),
                  reason);
}

QString requiredAuthText(const Json& body, const char* key) {
    const auto it = body.find(key);
    // A missing key, null and a number are all refused with 400, but an empty string passes.
    if (it == body.end() || !it->is_string()) {
        throw invalidRequest();
    }
    return toQString(*it);
}

// The optional "device" descriptor: absent or null, or an object of four texts.
std::optional<DeviceInfo> readDevice(const Json& body) {
    const auto it = body.find("device");
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_object()) {
        throw invalidRequest();
    }
    // All four texts are required once the object is there: a device with only "kind" is refused
    // as a malformed body.
    return DeviceInfo{requiredAuthText(*it, "kind"), requiredAuthText(*it, "installId"),
                      requiredAuthText(*it, "name"), requiredAuthText(*it, "platform")};
}

Reply refresh(const RouteRequest& request, DevState& state) {
    const auto body = parseJsonObject(request.http.body);
    if (!body) {
        throw invalidRequest();
    }
    const QString refreshToken = requiredAuthText(*body, "refreshToken");
    // Read before the session is looked up, so a malformed device ends the request while the
    // session is still untouched.
    const auto device = readDevice(*body);

    const auto session = state.sessions().findByRefreshToken(refreshToken);
    if (!session) {
        throw invalidRefreshToken();
    }
    if (session->ended) {
        throw invalidRefreshToken(session->endReason);
    }
    const auto user = state.users().find(session->userId);
    if (!user) {
        throw invalidRefreshToken();
    }
    // Has to stay ahead of rotate(): if it throws, the client's current tokens have not been
    // replaced.
    refuseClosedAccount(*user);

    const SessionTokens tokens = state.sessions().rotate(session->id, device);
    return jsonReply(200, Json{{"accessToken", toStd(tokens.accessToken)},
                               {"refreshToken", toStd(tokens.refreshToken)},
                               {"userId", tokens.userId}});
}

// Always 200 {}: a body without a usable token, an unknown token and an already ended
// session (which keeps its earlier reason) change nothing.
Reply logout(const RouteRequest& request, DevState& state) {
    const auto body = parseJsonObject(request.http.body);
    // The default iterator only fills the type when there is no body. The test below checks body
    // first, so it is never compared or dereferenced.
    const auto token = body ? body->find("refreshToken") : Json::const_iterator();
    if (body && token != body->end() && token->is_string()) {
        const auto session = state.sessions().findByRefreshToken(toQString(*token));
        if (session && !session->ended) {
            state.sessions().end(session->id, QString());
        }
    }
    return jsonReply(200, Json::object());
}

}  // namespace

void addAuthRoutes(Router& router, DevState& state) {
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/auth/refresh"),
               [&state](const RouteRequest& request) { return refresh(request, state); });
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/auth/logout"),
               [&state](const RouteRequest& request) { return logout(request, state); });
}

}  // namespace orbelin::devserver
