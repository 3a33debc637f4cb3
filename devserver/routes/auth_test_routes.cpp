/*
 * Lets tests set up and inspect users, sessions and link codes over HTTP. A typical handler reads
 * the JSON body, calls one method of AuthControls or LinkControls, and answers with okReply() or a
 * small object. Body fields are read before the control is called, so a field helper that throws
 * leaves the state as it was. The handlers hold references to the controls, which must outlive the
 * router.
 */
#include "devserver/routes/auth_test_routes.h"

#include "devserver/controls/auth_controls.h"
#include "devserver/controls/link_controls.h"
#include "devserver/routes/test_body.h"
#include "devserver/state/state_error.h"

namespace orbelin::devserver {

namespace {

// Every key is present in the answer: a session without a device has "device" null, and an empty
// end reason is also written as null, so a test can check the fields without first asking whether
// they exist.
Json sessionJson(const SessionInfo& session) {
    Json device = nullptr;
    if (session.device) {
        device = Json{{"kind", toStd(session.device->kind)},
                      {"installId", toStd(session.device->installId)},
                      {"name", toStd(session.device->name)},
                      {"platform", toStd(session.device->platform)}};
    }
    // Both branches of the endReason choice are wrapped in Json because the conditional operator
    // needs one common type.
    return Json{
        {"id", session.id},
        {"userId", session.userId},
        {"ended", session.ended},
        {"endReason", session.endReason.isEmpty() ? Json(nullptr) : Json(toStd(session.endReason))},
        {"device", device},
        {"createdAt", toStd(session.createdAt)}};
}

void addUserRoutes(Router& router, AuthControls& auth) {
    const QString post = QStringLiteral("POST");
    router.add(post, QStringLiteral("/test/users"), control([&auth](const RouteRequest& r) {
                   const Json body = controlBody(r);
                   // UserSeed is filled by position: email, displayName, contactPhone, bio. This
                   // differs from the key order in accountJson(), and since all four values come
                   // from the same helper, swapping two would still compile.
                   const qint64 id = auth.createUser(
                       UserSeed{optionalText(body, "email"), optionalText(body, "displayName"),
                                optionalText(body, "contactPhone"), optionalText(body, "bio")});
                   return jsonReply(200, Json{{"id", id}});
               }));
    router.add(post, QStringLiteral("/test/banned"), control([&auth](const RouteRequest& r) {
                   const Json body = controlBody(r);
                   // The flag comes from the body, so the same route both sets and lifts a ban;
                   // /test/deleted works the same way.
                   auth.setBanned(requiredInt(body, "userId"), requiredBool(body, "banned"));
                   return okReply();
               }));
    router.add(post, QStringLiteral("/test/deleted"), control([&auth](const RouteRequest& r) {
                   const Json body = controlBody(r);
                   auth.setDeleted(requiredInt(body, "userId"), requiredBool(body, "deleted"));
                   return okReply();
               }));
}

void addSessionRoutes(Router& router, AuthControls& auth) {
    const QString post = QStringLiteral("POST");
    router.add(post, QStringLiteral("/test/sessions"), control([&auth](const RouteRequest& r) {
                   const SessionTokens tokens =
                       auth.createSession(requiredInt(controlBody(r), "userId"));
                   // Returns the ids along with both tokens, so a test can act as the user at once
                   // and later name the session to /test/end-session.
                   return jsonReply(200, Json{{"sessionId", tokens.sessionId},
                                              {"userId", tokens.userId},
                                              {"accessToken", toStd(tokens.accessToken)},
                                              {"refreshToken", toStd(tokens.refreshToken)}});
               }));
    router.add(QStringLiteral("GET"), QStringLiteral("/test/sessions/{id}"),
               control([&auth](const RouteRequest& r) {
                   bool numeric = false;
                   const qint64 id = r.param(QStringLiteral("id")).toLongLong(&numeric);
                   // The flag decides, not the number, because toLongLong() gives 0 on failure:
                   // "abc" skips the lookup instead of asking for session 0. An id that isn't a
                   // number and one that has no session end in the same UnknownRecord.
                   const auto session = numeric ? auth.session(id) : std::nullopt;
                   if (!session) {
                       throw UnknownRecord("no session");
                   }
                   return jsonReply(200, sessionJson(*session));
               }));
    router.add(post, QStringLiteral("/test/expire-access-tokens"),
               control([&auth](const RouteRequest& r) {
                   // Works on a user id, whereas /test/end-session below takes a single session
                   // id.
                   auth.expireAccessTokens(requiredInt(controlBody(r), "userId"));
                   return okReply();
               }));
    router.add(post, QStringLiteral("/test/end-session"), control([&auth](const RouteRequest& r) {
                   const Json body = controlBody(r);
                   auth.endSession(requiredInt(body, "sessionId"), optionalText(body, "reason"));
                   return okReply();
               }));
}

void addLinkRoutes(Router& router, LinkControls& links) {
    const QString post = QStringLiteral("POST");
    // Registered without the control() wrapper that the other routes here have; it reads nothing
    // from the request.
    router.add(QStringLiteral("GET"), QStringLiteral("/test/links"), [&links](const RouteRequest&) {
        // Starts as an array, so with no codes the answer is an empty list and not null.
        Json codes = Json::array();
        const QStringList all = links.codes();
        for (const QString& code : all) {
            codes.push_back(toStd(code));
        }
        return jsonReply(200, Json{{"codes", codes}});
    });
    router.add(post, QStringLiteral("/test/links/approve"),
               control([&links](const RouteRequest& r) {
                   const Json body = controlBody(r);
                   links.approve(requiredText(body, "code"), requiredInt(body, "userId"));
                   return okReply();
               }));
    router.add(post, QStringLiteral("/test/links/expire"), control([&links](const RouteRequest& r) {
                   links.expire(requiredText(controlBody(r), "code"));
                   return okReply();
               }));
}

}  // namespace

// No two of these routes share both a method and a path, so the order of the three calls doesn't
// affect which handler runs.
void addAuthTestRoutes(Router& router, AuthControls& auth, LinkControls& links) {
    addUserRoutes(router, auth);
    addSessionRoutes(router, auth);
    addLinkRoutes(router, links);
}

}  // namespace orbelin::devserver
