/*
 * Maps the call endpoints onto CallBackend, whose replies are returned unchanged. Each route
 * authenticates the request before its own handler runs.
 */
#include "devserver/routes/call_routes.h"

#include "devserver/calls/call_backend.h"
#include "devserver/http/router.h"
#include "devserver/routes/caller.h"

namespace orbelin::devserver {

void addCallRoutes(Router& router, DevState& state, CallBackend& calls) {
    using Handler = std::function<Reply(const Caller&, const RouteRequest&)>;
    // The stored lambda copies the handler, because this helper and its parameter are gone by the
    // time requests arrive. The state and the backend are held by reference and must outlive the
    // router.
    auto add = [&router, &state](const char* method, const char* pattern, Handler handler) {
        router.add(QLatin1String(method), QLatin1String(pattern),
                   [&state, handler](const RouteRequest& request) {
                       return handler(authenticate(request.http, state), request);
                   });
    };
    add("POST", "/v1/calls", [&calls](const Caller& c, const RouteRequest& r) {
        const std::optional<Json> body = parseJsonObject(r.http.body);
        // Only the body's shape is checked here; its fields are passed on to start() as they came.
        if (!body) {
            return errorReply(400, "INVALID_REQUEST", QStringLiteral("INVALID_REQUEST"));
        }
        return calls.start(c.user.id, c.session.id, *body);
    });
    add("GET", "/v1/calls/{id}", [&calls](const Caller& c, const RouteRequest& r) {
        // The id is passed on as text. Reading needs just the user, while the actions below also
        // pass the session they come from.
        return calls.get(c.user.id, r.param(QStringLiteral("id")));
    });
    add("POST", "/v1/calls/{id}/answer", [&calls](const Caller& c, const RouteRequest& r) {
        return calls.answer(c.user.id, c.session.id, r.param(QStringLiteral("id")));
    });
    add("POST", "/v1/calls/{id}/decline", [&calls](const Caller& c, const RouteRequest& r) {
        return calls.decline(c.user.id, c.session.id, r.param(QStringLiteral("id")));
    });
    add("POST", "/v1/calls/{id}/hangup", [&calls](const Caller& c, const RouteRequest& r) {
        return calls.hangUp(c.user.id, c.session.id, r.param(QStringLiteral("id")));
    });
}

}  // namespace orbelin::devserver
