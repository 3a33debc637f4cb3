#include "devserver/routes/identity_test_routes.h"

#include "devserver/dev_server.h"
#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/state/state_error.h"

namespace orbelin::devserver {

namespace {

Refusal invalid(const char* what) {
    return refuse(400, "INVALID_REQUEST", QString::fromLatin1(what));
}

Json bodyOf(const RouteRequest& request) {
    auto body = parseJsonObject(request.http.body);
    if (!body) {
        throw invalid("body must be a JSON object");
    }
    return *body;
}

QString text(const Json& body, const char* key, bool required = true) {
    const auto it = body.find(key);
    if (it != body.end() && it->is_string()) {
        return toQString(*it);
    }
    if (required || (it != body.end() && !it->is_null())) {
        throw invalid("a text field is missing or has another type");
    }
    return {};
}

bool flag(const Json& body, const char* key, bool fallback) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_boolean()) {
        throw invalid("a boolean field has another type");
    }
    return it->get<bool>();
}

OAuthProvider providerOf(const QString& name) {
    if (name == QLatin1String("google")) {
        return OAuthProvider::google;
    }
    if (name == QLatin1String("apple")) {
        return OAuthProvider::apple;
    }
    throw invalid("provider must be google or apple");
}

Reply ok() {
    return jsonReply(200, Json::object());
}

}  // namespace

void addIdentityTestRoutes(Router& router, DevServer& server) {
    const QString post = QStringLiteral("POST");
    router.add(post, QStringLiteral("/test/identity-users"), [&server](const RouteRequest& r) {
        const Json body = bodyOf(r);
        try {
            const QString localId = server.createIdentityUser(
                text(body, "email"), text(body, "password"), flag(body, "emailVerified", false));
            return jsonReply(200, Json{{"localId", toStd(localId)}});
        } catch (const IdentityConflict&) {
            return errorReply(409, "EMAIL_EXISTS", QStringLiteral("E-mail has an account"));
        }
    });
    router.add(post, QStringLiteral("/test/identity-email-verified"),
               [&server](const RouteRequest& r) {
                   const Json body = bodyOf(r);
                   try {
                       server.setIdentityEmailVerified(text(body, "email"),
                                                       flag(body, "emailVerified", true));
                   } catch (const UnknownRecord&) {
                       return errorReply(404, "NOT_FOUND", QStringLiteral("No such identity user"));
                   }
                   return ok();
               });
    router.add(
        QStringLiteral("GET"), QStringLiteral("/test/oob-codes"), [&server](const RouteRequest&) {
            Json list = Json::array();
            const auto codes = server.sentOobCodes();
            for (const auto& code : codes) {
                list.push_back(
                    Json{{"requestType", toStd(code.requestType)}, {"email", toStd(code.email)}});
            }
            return jsonReply(200, Json{{"oobCodes", list}});
        });
    router.add(post, QStringLiteral("/test/google-account"), [&server](const RouteRequest& r) {
        const Json body = bodyOf(r);
        server.setGoogleAccount(text(body, "email"), flag(body, "emailVerified", true));
        return ok();
    });
    router.add(post, QStringLiteral("/test/apple-account"), [&server](const RouteRequest& r) {
        const Json body = bodyOf(r);
        server.setAppleAccount(text(body, "email"), flag(body, "emailVerified", true),
                               text(body, "firstName", false), text(body, "lastName", false));
        return ok();
    });
    router.add(post, QStringLiteral("/test/oauth-error"), [&server](const RouteRequest& r) {
        const Json body = bodyOf(r);
        server.setNextOAuthError(providerOf(text(body, "provider")), text(body, "error"));
        return ok();
    });
    router.add(post, QStringLiteral("/test/refuse-device-names"), [&server](const RouteRequest& r) {
        server.setRefuseDeviceNames(flag(bodyOf(r), "refuse", true));
        return ok();
    });
}

}  // namespace orbelin::devserver
