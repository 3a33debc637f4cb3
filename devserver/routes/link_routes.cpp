/*
 * Serves the four device-link endpoints, through which a signed-in user gives a session to another
 * device by way of a code. The new device calls start and keeps the code and poll secret, the
 * approver reads the device with inspect and confirms with approve, and the new device's next poll
 * collects the session. The link record in state.links() is what the calls share: approveLinkCode
 * writes the tokens into it, and poll reads them out and forgets it. Failures are thrown as a
 * Refusal rather than returned.
 */
#include "devserver/routes/link_routes.h"

#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/routes/caller.h"
#include "devserver/state/dev_state.h"
#include "devserver/state/state_error.h"

namespace orbelin::devserver {

namespace {

Refusal invalidRequest() {
    return refuse(400, "INVALID_REQUEST", QStringLiteral("Malformed request body"));
}

// Unknown, expired, spent, or a wrong poll secret: all look the same from outside.
Refusal linkNotFound() {
    return refuse(404, "LINK_NOT_FOUND", QStringLiteral("No such link code"));
}

Json requestBody(const RouteRequest& request) {
    auto body = parseJsonObject(request.http.body);
    if (!body) {
        throw invalidRequest();
    }
    return *body;
}

QString requiredBodyText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        throw invalidRequest();
    }
    return toQString(*it);
}

// Two refusals are kept apart: a missing or non-string field is INVALID_REQUEST, while a
// well-formed but unacceptable value is INVALID_DEVICE. For example kind "tablet" gives
// INVALID_DEVICE, and a numeric kind gives INVALID_REQUEST.
DeviceInfo readDevice(const Json& body) {
    const auto it = body.find("device");
    if (it == body.end() || !it->is_object()) {
        throw invalidRequest();
    }
    DeviceInfo device{requiredBodyText(*it, "kind"), requiredBodyText(*it, "installId"),
                      requiredBodyText(*it, "name"), requiredBodyText(*it, "platform")};
    const bool knownKind = device.kind == QLatin1String("phone") ||
                           device.kind == QLatin1String("desktop") ||
                           device.kind == QLatin1String("web");
    // Trimming serves the emptiness test alone; the device keeps its texts as sent. An empty
    // platform passes, since it only has to be a string.
    if (!knownKind || device.installId.trimmed().isEmpty() || device.name.trimmed().isEmpty()) {
        throw refuse(400, "INVALID_DEVICE", QStringLiteral("Device is not valid"));
    }
    return device;
}

// Takes no bearer, because the device asking has no session yet. The poll secret comes back
// through the out parameter and is given to this caller, who must present it with the code on each
// poll.
Reply start(const RouteRequest& request, DevState& state) {
    const DeviceInfo device = readDevice(requestBody(request));
    QString pollSecret;
    const LinkRecord link = state.links().start(device, &pollSecret);
    return jsonReply(200, Json{{"code", toStd(link.code)},
                               {"pollSecret", toStd(pollSecret)},
                               {"expiresAt", toStd(ServerClock::isoOf(link.expiresAtMs))}});
}

// Pending and expired are ordinary 200 answers that carry a status, so the device can tell waiting
// from starting again. Only a failed lookup becomes a 404.
Reply poll(const RouteRequest& request, DevState& state) {
    const Json body = requestBody(request);
    const QString code = requiredBodyText(body, "code");
    LinkRecord* link = state.links().findForPoll(code, requiredBodyText(body, "pollSecret"));
    if (!link) {
        throw linkNotFound();
    }
    switch (link->status) {
        case LinkStatus::pending:
            return jsonReply(200, Json{{"status", "pending"}});
        case LinkStatus::expired:
            return jsonReply(200, Json{{"status", "expired"}});
        case LinkStatus::approved:
            break;
    }
    // Copied out before forget, since the link pointer must not be read once its record is gone.
    // The dereference relies on approveLinkCode filling approvedSession whenever it sets the
    // approved status.
    const SessionTokens tokens = *link->approvedSession;
    // The session is handed out once; the code is spent.
    state.links().forget(code);
    return jsonReply(200, Json{{"status", "approved"},
                               {"session", Json{{"accessToken", toStd(tokens.accessToken)},
                                                {"refreshToken", toStd(tokens.refreshToken)},
                                                {"userId", tokens.userId}}}});
}

Reply inspect(const RouteRequest& request, DevState& state) {
    // Called for its check alone: whoever is signed in may look at a pending code, so the returned
    // caller is not needed.
    authenticate(request.http, state);
    const LinkRecord* link =
        state.links().findPending(requiredBodyText(requestBody(request), "code"));
    if (!link) {
        throw linkNotFound();
    }
    return jsonReply(200, Json{{"kind", toStd(link->device.kind)},
                               {"name", toStd(link->device.name)},
                               {"platform", toStd(link->device.platform)},
                               {"createdAt", toStd(link->createdAt)}});
}

Reply approve(const RouteRequest& request, DevState& state) {
    const Caller caller = authenticate(request.http, state);
    const QString code = requiredBodyText(requestBody(request), "code");
    // Looked up here first so that a bad code answers LINK_NOT_FOUND; approveLinkCode would throw
    // UnknownRecord for the same case.
    if (!state.links().findPending(code)) {
        throw linkNotFound();
    }
    approveLinkCode(state, code, caller.user.id);
    return jsonReply(200, Json::object());
}

}  // namespace

SessionTokens approveLinkCode(DevState& state, const QString& code, qint64 userId) {
    LinkRecord* link = state.links().findPending(code);
    if (!link) {
        throw UnknownRecord("no pending link code");
    }
    // The session is created before the link is touched, so if create throws, the link is still
    // pending and can be approved again.
    const SessionTokens tokens = state.sessions().create(userId, link->device);
    link->status = LinkStatus::approved;
    link->approvedSession = tokens;
    return tokens;
}

// The handlers hold state by reference, so it must outlive the router.
void addLinkRoutes(Router& router, DevState& state) {
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/auth/link/start"),
               [&state](const RouteRequest& request) { return start(request, state); });
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/auth/link/poll"),
               [&state](const RouteRequest& request) { return poll(request, state); });
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/auth/link/inspect"),
               [&state](const RouteRequest& request) { return inspect(request, state); });
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/auth/link/approve"),
               [&state](const RouteRequest& request) { return approve(request, state); });
}

}  // namespace orbelin::devserver
