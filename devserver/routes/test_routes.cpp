/*
 * Gives test scripts HTTP control over a running DevServer: creating users and sessions, changing
 * their state, injecting faults and reading back the recorded requests. A handler parses the body
 * with bodyOf, pulls out typed fields with the readers below, and makes a call on the server. Bad
 * input is thrown as a 400 refusal. Routes that name a user or session are wrapped in control,
 * which answers 404 for an unknown one. The readers are local to this file; also including
 * test_body.h would make calls such as requiredInt ambiguous.
 */
#include "devserver/routes/test_routes.h"

#include "devserver/dev_server.h"
#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/state/state_error.h"

#include <QtCore/QUrlQuery>

namespace orbelin::devserver {

namespace {

// Returns the refusal without throwing it, so each use needs its own throw.
Refusal invalid(const char* what) {
    return refuse(400, "INVALID_REQUEST", QString::fromLatin1(what));
}

// An empty or blank body becomes {}, which lets calls such as a connection reset be sent without
// one. An array or a bare value is refused, since the readers look fields up by key.
Json bodyOf(const RouteRequest& request) {
    if (request.http.body.trimmed().isEmpty()) {
        return Json::object();
    }
    auto body = parseJsonObject(request.http.body);
    if (!body) {
        throw invalid("body must be a JSON object");
    }
    return *body;
}

qint64 requiredInt(const Json& body, const char* key) {
    const auto it = body.find(key);
    // A missing field, null, a string such as "5" and a fraction all end in the same 400.
    if (it == body.end() || !it->is_number_integer()) {
        throw invalid("an integer field is missing");
    }
    return it->get<qint64>();
}

// Absent and null both give empty text, so a handler cannot tell them from an explicit "". Where
// that matters, as in faultOf, the key is tested first.
QString optionalText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw invalid("a text field has another type");
    }
    return toQString(*it);
}

bool requiredBool(const Json& body, const char* key) {
    // There is no default and no conversion: 0, 1 and "true" are refused, so a script must state
    // the flag outright.
    const auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) {
        throw invalid("a boolean field is missing");
    }
    return it->get<bool>();
}

// Works in int, not qint64, because it reads counts and delays rather than ids.
int optionalInt(const Json& body, const char* key, int fallback) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_number_integer()) {
        throw invalid("an integer field has another type");
    }
    return it->get<int>();
}

// Absent and null mean false, so a flag has to be switched on explicitly.
bool optionalBool(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return false;
    }
    if (!it->is_boolean()) {
        throw invalid("a boolean field has another type");
    }
    return it->get<bool>();
}

// Turns a body into a Fault, filling in whatever was left out. {"path": "/v1/feed"} alone gives an
// empty method, times 1, status 0, an empty body, no delay, and neverAnswer and drop both false.
Fault faultOf(const Json& body) {
    Fault fault;
    fault.method = optionalText(body, "method");
    fault.path = optionalText(body, "path");
    // The path is the one mandatory field. Null, "" and a missing key all arrive here as empty
    // text and are refused.
    if (fault.path.isEmpty()) {
        throw invalid("a fault needs a path");
    }
    fault.times = optionalInt(body, "times", 1);
    fault.status = optionalInt(body, "status", 0);
    fault.body = optionalText(body, "body").toUtf8();
    // Without the key, the value Fault starts with is kept. With it, the value is replaced, and
    // null then counts as empty text.
    if (body.contains("contentType")) {
        fault.contentType = optionalText(body, "contentType").toUtf8();
    }
    // Here null counts as absent, so retryAfter stays as Fault initialises it. The value must be
    // sent as text: "5" is accepted, the number 5 is refused.
    if (body.contains("retryAfter") && !body["retryAfter"].is_null()) {
        fault.retryAfter = optionalText(body, "retryAfter").toUtf8();
    }
    fault.delayMs = optionalInt(body, "delayMs", 0);
    fault.neverAnswer = optionalBool(body, "neverAnswer");
    fault.drop = optionalBool(body, "drop");
    return fault;
}

// The Authorization value is a live token: the listing only says whether one was sent.
Json requestJson(const RecordedRequest& request) {
    Json headers = Json::array();
    for (const auto& [name, value] : request.headers) {
        // Header names are case-insensitive in HTTP, so "authorization" has to be caught as well.
        // An exact comparison would let a token into the listing.
        const bool secret = name.compare("Authorization", Qt::CaseInsensitive) == 0;
        // Each header becomes a [name, value] pair instead of an object key, which keeps the order
        // and any repeated names.
        headers.push_back(Json::array(
            {name.toStdString(), secret ? std::string("<redacted>") : value.toStdString()}));
    }
    return Json{
        {"method", toStd(request.method)},      {"path", toStd(request.path)},
        {"query", request.query.toStdString()}, {"headers", headers},
        {"body", request.body.toStdString()},   {"hasAuthorization", request.hasAuthorization}};
}

// Unlike the account's own session list, this view sends the id as a number and includes ended
// sessions along with the install id.
Json sessionJson(const SessionInfo& session) {
    // Stays null when the session has no device, so a test can tell that apart from a device with
    // empty fields.
    Json device = nullptr;
    if (session.device) {
        device = Json{{"kind", toStd(session.device->kind)},
                      {"installId", toStd(session.device->installId)},
                      {"name", toStd(session.device->name)},
                      {"platform", toStd(session.device->platform)}};
    }
    return Json{
        {"id", session.id},
        {"userId", session.userId},
        {"ended", session.ended},
        {"endReason", session.endReason.isEmpty() ? Json(nullptr) : Json(toStd(session.endReason))},
        {"device", device},
        {"createdAt", toStd(session.createdAt)}};
}

Reply ok() {
    return jsonReply(200, Json::object());
}

// Unknown ids become 404 rather than a server error.
RouteHandler control(std::function<Reply(const RouteRequest&)> handler) {
    // The handler is moved into the closure so that it lives as long as the route. Only
    // UnknownRecord is handled; a 400 refusal passes through unchanged.
    return [handler = std::move(handler)](const RouteRequest& request) {
        try {
            return handler(request);
        } catch (const UnknownRecord&) {
            return errorReply(404, "NOT_FOUND", QStringLiteral("No such user or session"));
        }
    };
}

}  // namespace

// The handlers keep a reference to server, so it must outlive every route registered here.
void addTestRoutes(Router& router, DevServer& server) {
    const QString get = QStringLiteral("GET");
    const QString post = QStringLiteral("POST");
    const QString del = QStringLiteral("DELETE");

    router.add(post, QStringLiteral("/test/users"), control([&server](const RouteRequest& r) {
                   const Json body = bodyOf(r);
                   // All four fields may be missing; {} is accepted and passes empty texts on to
                   // createUser.
                   const qint64 id = server.createUser(
                       UserSeed{optionalText(body, "email"), optionalText(body, "displayName"),
                                optionalText(body, "contactPhone"), optionalText(body, "bio")});
                   return jsonReply(200, Json{{"id", id}});
               }));
    router.add(post, QStringLiteral("/test/sessions"), control([&server](const RouteRequest& r) {
                   // Opens a session straight from a user id, with no sign-in step. The reply
                   // carries both tokens, so a script can call the other routes as that user.
                   const SessionTokens tokens =
                       server.createSession(requiredInt(bodyOf(r), "userId"));
                   return jsonReply(200, Json{{"sessionId", tokens.sessionId},
                                              {"userId", tokens.userId},
                                              {"accessToken", toStd(tokens.accessToken)},
                                              {"refreshToken", toStd(tokens.refreshToken)}});
               }));
    router.add(get, QStringLiteral("/test/sessions/{id}"),
               control([&server](const RouteRequest& r) {
                   bool numeric = false;
                   const qint64 id = r.param(QStringLiteral("id")).toLongLong(&numeric);
                   // A non-numeric id is treated like an unknown one. Throwing UnknownRecord hands
                   // the answer to control, so this 404 matches that of the other routes.
                   const auto session = numeric ? server.session(id) : std::nullopt;
                   if (!session) {
                       throw UnknownRecord("no session");
                   }
                   return jsonReply(200, sessionJson(*session));
               }));
    router.add(post, QStringLiteral("/test/expire-access-tokens"),
               control([&server](const RouteRequest& r) {
                   server.expireAccessTokens(requiredInt(bodyOf(r), "userId"));
                   return ok();
               }));
    router.add(post, QStringLiteral("/test/end-session"), control([&server](const RouteRequest& r) {
                   const Json body = bodyOf(r);
                   // The reason is optional; without one the session is ended with empty text.
                   server.endSession(requiredInt(body, "sessionId"), optionalText(body, "reason"));
                   return ok();
               }));
    router.add(post, QStringLiteral("/test/banned"), control([&server](const RouteRequest& r) {
                   const Json body = bodyOf(r);
                   // One route both sets and lifts the ban: "banned": false lifts it. Leaving the
                   // flag out is a 400, so a mistyped key cannot change the state by accident.
                   server.setBanned(requiredInt(body, "userId"), requiredBool(body, "banned"));
                   return ok();
               }));
    router.add(post, QStringLiteral("/test/deleted"), control([&server](const RouteRequest& r) {
                   const Json body = bodyOf(r);
                   server.setDeleted(requiredInt(body, "userId"), requiredBool(body, "deleted"));
                   return ok();
               }));
    // Not wrapped in control, since a fault names no user or session. A body without a path is
    // still refused by faultOf before anything is added.
    router.add(post, QStringLiteral("/test/faults"), [&server](const RouteRequest& r) {
        server.addFault(faultOf(bodyOf(r)));
        return ok();
    });
    router.add(del, QStringLiteral("/test/faults"), [&server](const RouteRequest&) {
        server.clearFaults();
        return ok();
    });
    router.add(post, QStringLiteral("/test/reset-connections"), [&server](const RouteRequest& r) {
        // An empty body means one connection.
        server.resetNextConnections(optionalInt(bodyOf(r), "count", 1));
        return ok();
    });
    router.add(get, QStringLiteral("/test/requests"), [&server](const RouteRequest&) {
        Json list = Json::array();
        // The log is fetched once into a local before the loop, so the whole answer is built from
        // a single result.
        const auto requests = server.requests();
        for (const auto& request : requests) {
            list.push_back(requestJson(request));
        }
        return jsonReply(200, Json{{"requests", list}});
    });
    router.add(del, QStringLiteral("/test/requests"), [&server](const RouteRequest&) {
        server.clearRequests();
        return ok();
    });
    router.add(get, QStringLiteral("/test/request-count"), [&server](const RouteRequest& r) {
        const QUrlQuery query(QString::fromUtf8(r.http.query));
        const int count =
            server.requestCount(query.queryItemValue(QStringLiteral("method"), QUrl::FullyDecoded),
                                query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded));
        return jsonReply(200, Json{{"count", count}});
    });
}

}  // namespace orbelin::devserver
