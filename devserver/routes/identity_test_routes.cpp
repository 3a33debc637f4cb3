/*
 * Registers the /test/ routes that prepare and inspect identity state for tests: users, sent
 * codes, the Google and Apple accounts, a next OAuth error and the device-name switch. Each
 * handler reads its fields from the body and makes one call on the shared IdentityControls, which
 * must outlive the router. Only two exceptions are turned into replies here, a conflicting user
 * and an unknown one; others leave the handler.
 */
#include "devserver/routes/identity_test_routes.h"

#include "devserver/controls/identity_controls.h"
#include "devserver/routes/test_body.h"
#include "devserver/state/state_error.h"

namespace orbelin::devserver {

namespace {

OAuthProvider providerOf(const QString& name) {
    // The match is exact, so "Google" is refused like any unknown name.
    if (name == QLatin1String("google")) {
        return OAuthProvider::google;
    }
    if (name == QLatin1String("apple")) {
        return OAuthProvider::apple;
    }
    throw invalidControl("provider must be google or apple");
}

}  // namespace

void addIdentityTestRoutes(Router& router, IdentityControls& identity) {
    const QString post = QStringLiteral("POST");
    router.add(post, QStringLiteral("/test/identity-users"), [&identity](const RouteRequest& r) {
        const Json body = controlBody(r);
        try {
            // A user made without "emailVerified" starts unverified, and the exchange at
            // /v1/auth/firebase refuses such a user with 403.
            const QString localId =
                identity.createUser(requiredText(body, "email"), requiredText(body, "password"),
                                    optionalBool(body, "emailVerified", false));
            return jsonReply(200, Json{{"localId", toStd(localId)}});
        } catch (const IdentityConflict&) {
            return errorReply(409, "EMAIL_EXISTS", QStringLiteral("E-mail has an account"));
        }
    });
    router.add(post, QStringLiteral("/test/identity-email-verified"),
               [&identity](const RouteRequest& r) {
                   const Json body = controlBody(r);
                   try {
                       // The default here is true, unlike at creation, so a body with just the
                       // e-mail marks it as verified.
                       identity.setEmailVerified(requiredText(body, "email"),
                                                 optionalBool(body, "emailVerified", true));
                   } catch (const UnknownRecord&) {
                       return errorReply(404, "NOT_FOUND", QStringLiteral("No such identity user"));
                   }
                   return okReply();
               });
    router.add(
        QStringLiteral("GET"), QStringLiteral("/test/oob-codes"), [&identity](const RouteRequest&) {
            // Starts as an array so that with nothing sent the answer is an empty list, not null.
            Json list = Json::array();
            const auto codes = identity.sentOobCodes();
            for (const auto& code : codes) {
                list.push_back(
                    Json{{"requestType", toStd(code.requestType)}, {"email", toStd(code.email)}});
            }
            return jsonReply(200, Json{{"oobCodes", list}});
        });
    router.add(post, QStringLiteral("/test/google-account"), [&identity](const RouteRequest& r) {
        const Json body = controlBody(r);
        identity.setGoogleAccount(requiredText(body, "email"),
                                  optionalBool(body, "emailVerified", true));
        return okReply();
    });
    router.add(post, QStringLiteral("/test/apple-account"), [&identity](const RouteRequest& r) {
        const Json body = controlBody(r);
        // The names are optional and, unlike the e-mail, may be left out of the body.
        identity.setAppleAccount(requiredText(body, "email"),
                                 optionalBool(body, "emailVerified", true),
                                 optionalText(body, "firstName"), optionalText(body, "lastName"));
        return okReply();
    });
    router.add(post, QStringLiteral("/test/oauth-error"), [&identity](const RouteRequest& r) {
        const Json body = controlBody(r);
        // The arguments are evaluated in no fixed order, so a body with both an unknown provider
        // and no error text may be refused for either. The error text is handed on without a check
        // against known codes.
        identity.setNextOAuthError(providerOf(requiredText(body, "provider")),
                                   requiredText(body, "error"));
        return okReply();
    });
    router.add(post, QStringLiteral("/test/refuse-device-names"),
               [&identity](const RouteRequest& r) {
                   // A body without "refuse" turns the refusal on; turning it off takes an
                   // explicit false.
                   identity.setRefuseDeviceNames(optionalBool(controlBody(r), "refuse", true));
                   return okReply();
               });
}

}  // namespace orbelin::devserver
