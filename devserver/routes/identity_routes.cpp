/*
 * Serves the identity provider's REST calls from the shared IdentityState. Each handler checks the
 * API key first, then reads its body, and throws an identityError for whatever it refuses. Sign-up
 * and password sign-in end by marking the login and issuing a token pair. That id token then
 * serves lookup and the VERIFY_EMAIL request, while the refresh token is traded for a new pair at
 * /v1/token.
 */
#include "devserver/routes/identity_routes.h"

#include "devserver/http/router.h"
#include "devserver/routes/form_body.h"
#include "devserver/routes/identity_errors.h"
#include "devserver/routes/identity_json.h"
#include "devserver/routes/idp_sign_in.h"
#include "devserver/state/dev_state.h"

#include <QtCore/QRegularExpression>

namespace orbelin::devserver {

namespace {

// Compared with QString::size(), which counts UTF-16 units, so three emoji outside the basic plane
// already make six. The WEAK_PASSWORD text spells the number out and must change with it.
constexpr int minPasswordLength = 6;

Json jsonBody(const RouteRequest& request) {
    auto body = parseJsonObject(request.http.body);
    if (!body) {
        throw identityError(QStringLiteral("INVALID_ARGUMENT : Invalid JSON payload received"));
    }
    return *body;
}

bool plausibleEmail(const QString& email) {
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return shape.match(email).hasMatch();
}

// The e-mail of a sign-up or sign-in body, normalised; refuses a missing or malformed one.
QString requiredEmail(const Json& body) {
    // Normalised before the checks, so that the emptiness test, the shape test and the later
    // account lookup all see the same text.
    const QString email = normalizedEmail(textField(body, "email"));
    if (email.isEmpty()) {
        throw identityError(QStringLiteral("MISSING_EMAIL"));
    }
    if (!plausibleEmail(email)) {
        throw identityError(QStringLiteral("INVALID_EMAIL"));
    }
    return email;
}

QString requiredPassword(const Json& body) {
    const QString password = textField(body, "password");
    // Only emptiness is refused here, as sign-in uses this too. The length rule belongs to signUp,
    // so a short password at sign-in is simply compared with the stored one.
    if (password.isEmpty()) {
        throw identityError(QStringLiteral("MISSING_PASSWORD"));
    }
    return password;
}

Reply signUp(const RouteRequest& request, IdentityState& identity) {
    requireApiKey(request.http, identity);
    const Json body = jsonBody(request);
    const QString email = requiredEmail(body);
    const QString password = requiredPassword(body);
    if (password.size() < minPasswordLength) {
        throw identityError(
            QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
    }
    // No separate lookup is made for a taken address: an empty result from the creation itself is
    // what tells of it.
    const auto user = identity.users().createWithPassword(email, password, false);
    if (!user) {
        throw identityError(QStringLiteral("EMAIL_EXISTS"));
    }
    identity.users().touchLogin(user->localId);
    Json answer = Json::object();
    answer["kind"] = "identitytoolkit#SignupNewUserResponse";
    putTokens(answer, identity.tokens().issue(user->localId));
    answer["email"] = toStd(user->email);
    answer["localId"] = toStd(user->localId);
    return jsonReply(200, answer);
}

Reply signInWithPassword(const RouteRequest& request, IdentityState& identity) {
    requireApiKey(request.http, identity);
    const Json body = jsonBody(request);
    const QString email = requiredEmail(body);
    const QString password = requiredPassword(body);
    // The account comes first because passwordMatches works on its localId. An unknown e-mail is
    // therefore answered before the password is looked at.
    const auto user = identity.users().findByEmail(email);
    if (!user) {
        throw identityError(QStringLiteral("EMAIL_NOT_FOUND"));
    }
    if (!identity.users().passwordMatches(user->localId, password)) {
        throw identityError(QStringLiteral("INVALID_PASSWORD"));
    }
    identity.users().touchLogin(user->localId);
    Json answer = Json::object();
    answer["kind"] = "identitytoolkit#VerifyPasswordResponse";
    answer["localId"] = toStd(user->localId);
    answer["email"] = toStd(user->email);
    answer["displayName"] = toStd(user->displayName);
    putTokens(answer, identity.tokens().issue(user->localId));
    answer["registered"] = true;
    return jsonReply(200, answer);
}

Reply lookup(const RouteRequest& request, IdentityState& identity) {
    requireApiKey(request.http, identity);
    const Json body = jsonBody(request);
    const IdentityUser user = userOfIdToken(identity, textField(body, "idToken"));
    Json answer = Json::object();
    answer["kind"] = "identitytoolkit#GetAccountInfoResponse";
    // The users are a list even though an id token gives exactly one.
    answer["users"] =
        Json::array({identityUserJson(user, identity.users().providers(user.localId))});
    return jsonReply(200, answer);
}

// No mail leaves the server: the request is recorded for the tests and scripts to read.
Reply sendOobCode(const RouteRequest& request, IdentityState& identity) {
    requireApiKey(request.http, identity);
    const Json body = jsonBody(request);
    const QString requestType = textField(body, "requestType");
    QString email;
    if (requestType == QLatin1String("VERIFY_EMAIL")) {
        // The address comes from the token's user, and an "email" in the body is ignored. A
        // password reset works the other way round: it takes the typed address and needs no token.
        email = userOfIdToken(identity, textField(body, "idToken")).email;
        if (email.isEmpty()) {
            throw identityError(QStringLiteral("MISSING_EMAIL"));
        }
    } else if (requestType == QLatin1String("PASSWORD_RESET")) {
        const QString typed = normalizedEmail(textField(body, "email"));
        if (typed.isEmpty()) {
            throw identityError(QStringLiteral("MISSING_EMAIL"));
        }
        const auto user = identity.users().findByEmail(typed);
        if (!user) {
            throw identityError(QStringLiteral("EMAIL_NOT_FOUND"));
        }
        // The account's own e-mail is recorded and answered, not the text from the request.
        email = user->email;
    } else {
        throw identityError(QStringLiteral("INVALID_REQ_TYPE"));
    }
    // Appended only after every refusal above, so the record holds accepted requests alone. It
    // keeps the type and the address, and no code is generated.
    identity.sentOobCodes().append(SentOobCode{requestType, email});
    Json answer = Json::object();
    answer["kind"] = "identitytoolkit#GetOobConfirmationCodeResponse";
    answer["email"] = toStd(email);
    return jsonReply(200, answer);
}

// The secure-token API: a form body, answers in snake case with texts for numbers.
Reply refreshToken(const RouteRequest& request, IdentityState& identity) {
    requireApiKey(request.http, identity);
    // This call reads a form, so a JSON body sent here would find no grant_type and be refused as
    // MISSING_GRANT_TYPE.
    const QUrlQuery form = formValues(request.http.body);
    const QString grantType = formValue(form, "grant_type");
    if (grantType.isEmpty()) {
        throw identityError(QStringLiteral("MISSING_GRANT_TYPE"));
    }
    if (grantType != QLatin1String("refresh_token")) {
        throw identityError(QStringLiteral("INVALID_GRANT_TYPE"));
    }
    const QString token = formValue(form, "refresh_token");
    if (token.isEmpty()) {
        throw identityError(QStringLiteral("MISSING_REFRESH_TOKEN"));
    }
    // The user comes from the token alone, as the form carries no user id. The answer takes both
    // tokens from the returned pair, so a client should store the refresh token it gets back.
    const auto pair = identity.tokens().refresh(token);
    if (!pair) {
        throw identityError(QStringLiteral("INVALID_REFRESH_TOKEN"));
    }
    const std::string lifetime = std::to_string(IdentityTokenStore::idTokenLifetimeSeconds);
    Json answer = Json::object();
    answer["access_token"] = toStd(pair->idToken);
    answer["expires_in"] = lifetime;
    answer["token_type"] = "Bearer";
    answer["refresh_token"] = toStd(pair->refreshToken);
    // The same id token goes out twice, here and as access_token.
    answer["id_token"] = toStd(pair->idToken);
    answer["user_id"] = toStd(pair->localId);
    answer["project_id"] = "orbelin-dev";
    return jsonReply(200, answer);
}

}  // namespace

void addIdentityRoutes(Router& router, DevState& state) {
    IdentityState& identity = state.identity();
    const QString post = QStringLiteral("POST");
    // Turns a plain handler function into a route. The function pointer is copied, as it is a
    // parameter of this lambda, while identity refers to the object inside DevState, not to a
    // local. DevState must therefore outlive the router.
    const auto bind = [&identity](Reply (*handler)(const RouteRequest&, IdentityState&)) {
        return [&identity, handler](const RouteRequest& request) {
            return handler(request, identity);
        };
    };
    router.add(post, QStringLiteral("/v1/accounts:signUp"), bind(signUp));
    router.add(post, QStringLiteral("/v1/accounts:signInWithPassword"), bind(signInWithPassword));
    // The only handler defined outside this unit; it must keep the signature that bind expects.
    router.add(post, QStringLiteral("/v1/accounts:signInWithIdp"), bind(signInWithIdp));
    router.add(post, QStringLiteral("/v1/accounts:lookup"), bind(lookup));
    router.add(post, QStringLiteral("/v1/accounts:sendOobCode"), bind(sendOobCode));
    router.add(post, QStringLiteral("/v1/token"), bind(refreshToken));
}

}  // namespace orbelin::devserver
