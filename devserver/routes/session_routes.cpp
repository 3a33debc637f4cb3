/*
 * Lets a signed-in user list and end the sessions of their own account. Each handler first calls
 * authenticate, and the caller's user id and session id then decide which sessions are shown or
 * ended. Ending goes through state.sessions().end with a reason: one of the two words below when a
 * different session is ended, empty text when the caller's own is. The routes hold state by
 * reference, so it must outlive them.
 */
#include "devserver/routes/session_routes.h"

#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/routes/caller.h"
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

namespace {

// Reason words the refresh answers with once a session was ended from elsewhere.
const QString kRemoved = QStringLiteral("removed");
const QString kPhoneSignedOut = QStringLiteral("phoneSignedOut");

// callerSessionId only decides which entry gets "current": true. The id goes out as text, so a
// client must compare it as text; endOne parses it back from the path.
Json sessionJson(const SessionInfo& session, qint64 callerSessionId) {
    // A session without a device still gets a complete entry, filled from these defaults, so the
    // device fields are never left out of the answer.
    const DeviceInfo device = session.device.value_or(DeviceInfo{
        QStringLiteral("desktop"), QString(), QStringLiteral("Unknown device"), QString()});
    const QString lastSeen = session.lastSeenAt.isEmpty() ? session.createdAt : session.lastSeenAt;
    return Json{{"id", std::to_string(session.id)},
                {"kind", toStd(device.kind)},
                {"name", toStd(device.name)},
                {"platform", toStd(device.platform)},
                {"createdAt", toStd(session.createdAt)},
                {"lastSeenAt", toStd(lastSeen)},
                {"current", session.id == callerSessionId}};
}

Reply list(const RouteRequest& request, DevState& state) {
    const Caller caller = authenticate(request.http, state);
    Json sessions = Json::array();
    for (const SessionInfo& session : state.sessions().activeForUser(caller.user.id)) {
        sessions.push_back(sessionJson(session, caller.session.id));
    }
    return jsonReply(200, Json{{"sessions", sessions}});
}

Reply endOne(const RouteRequest& request, DevState& state) {
    const Caller caller = authenticate(request.http, state);
    bool numeric = false;
    const qint64 id = request.param(QStringLiteral("id")).toLongLong(&numeric);
    // A non-numeric id skips the lookup and gets the same 404 as an unknown one. Ended sessions
    // are refused below too, so deleting the same id twice does not succeed twice.
    const auto session = numeric ? state.sessions().find(id) : std::nullopt;
    // Another account's session is reported exactly like a missing one.
    if (!session || session->ended || session->userId != caller.user.id) {
        throw refuse(404, "SESSION_NOT_FOUND", QStringLiteral("No such session"));
    }
    // With caller session 7, deleting 7 passes an empty reason, while deleting 9 passes "removed".
    state.sessions().end(id, id == caller.session.id ? QString() : kRemoved);
    return jsonReply(200, Json::object());
}

// Every other session of the account that is not a phone.
Reply endLinked(const RouteRequest& request, DevState& state) {
    const Caller caller = authenticate(request.http, state);
    for (const SessionInfo& session : state.sessions().activeForUser(caller.user.id)) {
        // A session without a device does not count as a phone, so it is ended as well. With
        // caller 1, phone 2, desktop 3 and deviceless 4, sessions 3 and 4 end while 1 and 2 stay.
        const bool phone = session.device && session.device->kind == QLatin1String("phone");
        if (session.id != caller.session.id && !phone) {
            state.sessions().end(session.id, kPhoneSignedOut);
        }
    }
    return jsonReply(200, Json::object());
}

// The computer refused the link: its own session ends.
Reply rejectLink(const RouteRequest& request, DevState& state) {
    const Caller caller = authenticate(request.http, state);
    state.sessions().end(caller.session.id, QString());
    return jsonReply(200, Json::object());
}

}  // namespace

void addSessionRoutes(Router& router, DevState& state) {
    router.add(QStringLiteral("GET"), QStringLiteral("/v1/sessions"),
               [&state](const RouteRequest& request) { return list(request, state); });
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/sessions/end-linked"),
               [&state](const RouteRequest& request) { return endLinked(request, state); });
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/sessions/reject-link"),
               [&state](const RouteRequest& request) { return rejectLink(request, state); });
    router.add(QStringLiteral("DELETE"), QStringLiteral("/v1/sessions/{id}"),
               [&state](const RouteRequest& request) { return endOne(request, state); });
}

}  // namespace orbelin::devserver
