/*
 * Gives tests control over the dev server itself: faults to inject, the requests it has recorded,
 * and its clock. Each group of routes turns JSON into calls on one control object and reports the
 * result as JSON. The control objects are shared with the caller and held by reference in the
 * handlers, so they must outlive the router.
 */
#include "devserver/routes/server_test_routes.h"

#include "devserver/controls/fault_controls.h"
#include "devserver/controls/request_controls.h"
#include "devserver/routes/test_body.h"
#include "devserver/state/server_clock.h"

#include <QtCore/QUrlQuery>

namespace orbelin::devserver {

namespace {

// Only the path is required. A body with just {"path": "/v1/me"} gives a fault with an empty
// method, times 1, status 0 and no delay, and with neverAnswer and drop off.
Fault faultOf(const Json& body) {
    Fault fault;
    fault.method = optionalText(body, "method");
    fault.path = optionalText(body, "path");
    if (fault.path.isEmpty()) {
        throw invalidControl("a fault needs a path");
    }
    fault.times = static_cast<int>(optionalInt(body, "times", 1));
    fault.status = static_cast<int>(optionalInt(body, "status", 0));
    fault.body = optionalText(body, "body").toUtf8();
    // Assigned only when the key is present, so that otherwise the default content type of Fault
    // stands.
    if (body.contains("contentType")) {
        fault.contentType = optionalText(body, "contentType").toUtf8();
    }
    // An explicit null counts as absent here and leaves retryAfter as Fault initialises it.
    if (body.contains("retryAfter") && !body["retryAfter"].is_null()) {
        fault.retryAfter = optionalText(body, "retryAfter").toUtf8();
    }
    fault.delayMs = static_cast<int>(optionalInt(body, "delayMs", 0));
    fault.neverAnswer = optionalBool(body, "neverAnswer", false);
    fault.drop = optionalBool(body, "drop", false);
    return fault;
}

// Any bytes as JSON text: what is not UTF-8 becomes U+FFFD.
std::string text(const QByteArray& bytes) {
    // JSON text must be valid UTF-8, and a recorded header or body may hold any bytes; a lone 0xFF
    // is replaced here so that the listing can still be serialised.
    return QString::fromUtf8(bytes).toStdString();
}

// The Authorization value is a live token: the listing only says whether one was sent. The
// exact body bytes are in bodyBase64, since a body need not be text.
Json requestJson(const RecordedRequest& request) {
    Json headers = Json::array();
    for (const auto& [name, value] : request.headers) {
        // Header names are case-insensitive, so "authorization" must be caught too. Other headers
        // are listed with their values.
        const bool secret = name.compare("Authorization", Qt::CaseInsensitive) == 0;
        // Headers are listed as name and value pairs in an array, which keeps their order and any
        // repeated names; an object would merge duplicates.
        headers.push_back(
            Json::array({text(name), secret ? std::string("<redacted>") : text(value)}));
    }
    return Json{{"method", toStd(request.method)},
                {"path", toStd(request.path)},
                {"query", text(request.query)},
                {"headers", headers},
                {"body", text(request.body)},
                {"bodyBase64", request.body.toBase64().toStdString()},
                {"hasAuthorization", request.hasAuthorization}};
}

void addFaultRoutes(Router& router, FaultControls& faults) {
    router.add(QStringLiteral("POST"), QStringLiteral("/test/faults"),
               [&faults](const RouteRequest& r) {
                   // The id returned here is the one to use with GET /test/faults/{id}, which
                   // reports how the fault has been applied.
                   return jsonReply(200, Json{{"id", faults.add(faultOf(controlBody(r)))}});
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/test/faults/{id}"),
               [&faults](const RouteRequest& r) {
                   // An id that is not a number becomes 0 and is looked up as such, rather than
                   // refused as a bad request.
                   const int id = r.param(QStringLiteral("id")).toInt();
                   return jsonReply(200, Json{{"applied", faults.applied(id)}});
               });
    router.add(QStringLiteral("DELETE"), QStringLiteral("/test/faults"),
               [&faults](const RouteRequest&) {
                   faults.clear();
                   return okReply();
               });
    router.add(
        QStringLiteral("POST"), QStringLiteral("/test/reset-connections"),
        [&faults](const RouteRequest& r) {
            // Without a count, one connection is reset.
            faults.resetNextConnections(static_cast<int>(optionalInt(controlBody(r), "count", 1)));
            return okReply();
        });
}

void addRequestRoutes(Router& router, RequestControls& requests) {
    router.add(QStringLiteral("GET"), QStringLiteral("/test/requests"),
               [&requests](const RouteRequest&) {
                   Json list = Json::array();
                   const auto all = requests.all();
                   for (const auto& request : all) {
                       list.push_back(requestJson(request));
                   }
                   return jsonReply(200, Json{{"requests", list}});
               });
    router.add(QStringLiteral("DELETE"), QStringLiteral("/test/requests"),
               [&requests](const RouteRequest&) {
                   requests.clear();
                   return okReply();
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/test/request-count"),
               [&requests](const RouteRequest& r) {
                   const QUrlQuery query(QString::fromUtf8(r.http.query));
                   // Full decoding lets a test send the path percent-encoded: "%2Fv1%2Fme" is
                   // counted as "/v1/me". A parameter left out is passed on as an empty string.
                   const int count = requests.count(
                       query.queryItemValue(QStringLiteral("method"), QUrl::FullyDecoded),
                       query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded));
                   return jsonReply(200, Json{{"count", count}});
               });
}

// Shared by the GET and POST handlers, so a test that changes the clock reads the outcome in the
// same form without a second request.
Json clockJson(const ServerClock& clock) {
    return Json{
        {"nowMs", clock.nowMs()}, {"now", toStd(clock.nowIso())}, {"virtual", clock.isVirtual()}};
}

// {"nowMs"} stops the clock there, {"advanceMs"} moves it on, {"system":true} lets it run.
void addClockRoutes(Router& router, ServerClock& clock) {
    router.add(QStringLiteral("GET"), QStringLiteral("/test/clock"),
               [&clock](const RouteRequest&) { return jsonReply(200, clockJson(clock)); });
    router.add(QStringLiteral("POST"), QStringLiteral("/test/clock"),
               [&clock](const RouteRequest& r) {
                   const Json body = controlBody(r);
                   // The three keys are independent and applied in this order, so one body can
                   // combine them: {"nowMs": 1000, "advanceMs": 500} sets the clock to 1000 and
                   // then advances it by 500. Swapping the steps would let nowMs overwrite the
                   // advance.
                   if (optionalBool(body, "system", false)) {
                       clock.useSystemTime();
                   }
                   if (body.contains("nowMs")) {
                       clock.set(requiredInt(body, "nowMs"));
                   }
                   if (body.contains("advanceMs")) {
                       clock.advance(requiredInt(body, "advanceMs"));
                   }
                   return jsonReply(200, clockJson(clock));
               });
}

}  // namespace

void addServerTestRoutes(Router& router, FaultControls& faults, RequestControls& requests,
                         ServerClock& clock) {
    addFaultRoutes(router, faults);
    addRequestRoutes(router, requests);
    addClockRoutes(router, clock);
}

}  // namespace orbelin::devserver
