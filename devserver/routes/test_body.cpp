/*
 * Shared helpers for the /test/ control routes: they read a JSON body, check field types and wrap
 * handlers. A handler usually calls controlBody once and passes the result to the field readers.
 * Each reader throws the Refusal built by invalidControl on bad input, so a handler needs no
 * checks of its own for type or presence.
 */
#include "devserver/routes/test_body.h"

#include "devserver/state/state_error.h"

namespace orbelin::devserver {

// Only builds the refusal; the caller has to throw it.
Refusal invalidControl(const char* what) {
    return refuse(400, "INVALID_REQUEST", QString::fromLatin1(what));
}

Json controlBody(const RouteRequest& request) {
    // A body of whitespace alone also counts as empty, so routes whose fields are all optional can
    // be called without one.
    if (request.http.body.trimmed().isEmpty()) {
        return Json::object();
    }
    auto body = parseJsonObject(request.http.body);
    if (!body) {
        throw invalidControl("body must be a JSON object");
    }
    return std::move(*body);
}

qint64 requiredInt(const Json& body, const char* key) {
    const auto it = body.find(key);
    // Null and fractional numbers are refused too: 3 passes, 3.0 does not.
    if (it == body.end() || !it->is_number_integer()) {
        throw invalidControl("an integer field is missing");
    }
    return it->get<qint64>();
}

QString optionalText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw invalidControl("a text field has another type");
    }
    return toQString(*it);
}

QString requiredText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        throw invalidControl("a text field is missing or has another type");
    }
    return toQString(*it);
}

bool requiredBool(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) {
        throw invalidControl("a boolean field is missing");
    }
    return it->get<bool>();
}

qint64 optionalInt(const Json& body, const char* key, qint64 fallback) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_number_integer()) {
        throw invalidControl("an integer field has another type");
    }
    return it->get<qint64>();
}

bool optionalBool(const Json& body, const char* key, bool fallback) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_boolean()) {
        throw invalidControl("a boolean field has another type");
    }
    return it->get<bool>();
}

Reply okReply() {
    return jsonReply(200, Json::object());
}

RouteHandler control(RouteHandler handler) {
    // The handler is moved into the returned closure and lives as long as the route. Only
    // UnknownRecord is caught; a Refusal thrown by the readers passes through.
    return [handler = std::move(handler)](const RouteRequest& request) {
        try {
            return handler(request);
        } catch (const UnknownRecord&) {
            return errorReply(404, "NOT_FOUND", QStringLiteral("No such record"));
        }
    };
}

}  // namespace orbelin::devserver
