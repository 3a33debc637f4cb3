/*
 * Plays the Google and Apple sign-in servers for an app under test, with scripted accounts that
 * consent at once. For Google, the authorize page sends a code to the app's loopback listener and
 * the token endpoint exchanges it for an id token. For Apple, the authorize page makes the browser
 * post its answer to the return URL, and the callback route passes such a post on to the loopback
 * listener. IdentityState supplies the client settings and, through its OAuthFakes, the accounts,
 * scripted errors, codes and id tokens.
 */
#include "devserver/routes/oauth_routes.h"

#include "devserver/http/router.h"
#include "devserver/routes/form_body.h"
#include "devserver/routes/oauth_pages.h"
#include "devserver/state/dev_state.h"
#include "devserver/state/tokens.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>

namespace orbelin::devserver {

namespace {

// A redirect URI of a desktop app's loopback listener: "http://127.0.0.1:<port>/".
bool isLoopbackRedirect(const QString& uri) {
    // The text must match in full: "localhost", a path or a missing final slash is refused.
    static const QRegularExpression shape(QStringLiteral("^http://127\\.0\\.0\\.1:([0-9]{1,5})/$"));
    const auto match = shape.match(uri);
    if (!match.hasMatch()) {
        return false;
    }
    const int port = match.captured(1).toInt();
    // The pattern admits any five digits, so 70000 gets this far and is refused here, as is 0.
    return port > 0 && port <= 65535;
}

// Derives the S256 code challenge of PKCE: SHA-256 of the verifier in unpadded base64url. The 32
// hash bytes give 43 characters; with padding or the ordinary alphabet the result would not equal
// the challenge a client sends.
QString challengeOf(const QString& verifier) {
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The base must not contain a query already, since a "?" is added without looking.
QByteArray withQuery(const QString& base, const FormWriter& query) {
    return base.toUtf8() + '?' + query.encoded();
}

Reply oauthError(int status, const char* error, const char* description) {
    return jsonReply(status, Json{{"error", error}, {"error_description", description}});
}

// GET /o/oauth2/v2/auth: the scripted account consents at once.
Reply googleAuthorize(const RouteRequest& request, IdentityState& identity) {
    const QUrlQuery query = formValues(request.http.query);
    const QString clientId = formValue(query, "client_id");
    const QString redirectUri = formValue(query, "redirect_uri");
    const QString challenge = formValue(query, "code_challenge");
    // These failures show a page instead of redirecting, so nothing is sent to a redirect URI
    // before the client and the URI have been accepted.
    if (clientId != identity.config().googleClientId) {
        return htmlErrorPage(400, QStringLiteral("invalid_client"),
                             QStringLiteral("The OAuth client was not found."));
    }
    if (!isLoopbackRedirect(redirectUri)) {
        return htmlErrorPage(400, QStringLiteral("redirect_uri_mismatch"),
                             QStringLiteral("The redirect URI is not a loopback address."));
    }
    if (formValue(query, "response_type") != QLatin1String("code") ||
        formValue(query, "code_challenge_method") != QLatin1String("S256") || challenge.isEmpty()) {
        return htmlErrorPage(400, QStringLiteral("invalid_request"),
                             QStringLiteral("A code flow with an S256 challenge is required."));
    }
    FormWriter location;
    // The state goes back with an error as well as with a code, so the app can match either answer
    // to its request.
    location.add("state", formValue(query, "state"));
    OAuthFakes& oauth = identity.oauth();
    const QString error = oauth.takeNextError(OAuthProvider::google);
    if (!error.isEmpty()) {
        location.add("error", error);
    } else {
        // The grant keeps what googleToken needs later: the redirect URI and challenge to compare,
        // and the account the id token will describe.
        location.add("code", oauth.issueGoogleCode(GoogleCodeGrant{
                                 redirectUri, challenge, oauth.account(OAuthProvider::google)}));
    }
    return redirectReply(302, withQuery(redirectUri, location));
}

// POST /token: the code exchange of a desktop client (secret and PKCE verifier).
Reply googleToken(const RouteRequest& request, IdentityState& identity) {
    const QUrlQuery form = formValues(request.http.body);
    const IdentityConfig& config = identity.config();
    // The client and grant type are checked before the code is looked up, so a wrong secret does
    // not use the code up.
    if (formValue(form, "client_id") != config.googleClientId ||
        formValue(form, "client_secret") != config.googleClientSecret) {
        return oauthError(401, "invalid_client", "Unauthorized");
    }
    if (formValue(form, "grant_type") != QLatin1String("authorization_code")) {
        return oauthError(400, "unsupported_grant_type", "Invalid grant_type");
    }
    GoogleCodeGrant* grant = identity.oauth().findGoogleCode(formValue(form, "code"));
    // An unknown code and a used one get the same invalid_grant answer.
    if (!grant || grant->used) {
        return oauthError(400, "invalid_grant", "Bad Request");
    }
    // Any redemption uses the code up, so a wrong verifier cannot be retried.
    grant->used = true;
    if (formValue(form, "redirect_uri") != grant->redirectUri) {
        return oauthError(400, "invalid_grant", "Bad Request");
    }
    const QString verifier = formValue(form, "code_verifier");
    // Proves that the caller started the flow: only the holder of the verifier can produce the
    // challenge sent to the authorize page. A missing verifier fails before any hashing.
    if (verifier.isEmpty() || challengeOf(verifier) != grant->codeChallenge) {
        return oauthError(400, "invalid_grant", "Bad Request");
    }
    const OAuthAccount account = grant->account;
    // The last field is where appleAuthorize passes the nonce. It is empty here because
    // googleAuthorize does not carry one into the grant.
    const QString idToken = identity.oauth().issueIdToken(ProviderIdToken{
        OAuthProvider::google, OAuthFakes::subjectFor(OAuthProvider::google, account.email),
        account, QString()});
    Json answer = Json::object();
    answer["access_token"] = toStd(newToken("ya29."));
    answer["expires_in"] = 3599;
    answer["id_token"] = toStd(idToken);
    answer["scope"] =
        "openid https://www.googleapis.com/auth/userinfo.email "
        "https://www.googleapis.com/auth/userinfo.profile";
    answer["token_type"] = "Bearer";
    return jsonReply(200, answer);
}

// Compared as a set, so "code id_token" and "id_token code" both pass. The size check is still
// needed: "code id_token code" makes the same set but has three parts.
bool isHybridResponseType(const QString& responseType) {
    const QStringList parts = responseType.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() == 2 &&
           QSet<QString>(parts.begin(), parts.end()) ==
               QSet<QString>{QStringLiteral("code"), QStringLiteral("id_token")};
}

// Holds only what the scope asked for: "email" alone gives an object without a name, and a scope
// with neither word gives "{}".
QString appleUserJson(const OAuthAccount& account, const QString& scope) {
    const QStringList scopes = scope.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Json user = Json::object();
    if (scopes.contains(QStringLiteral("name"))) {
        user["name"] =
            Json{{"firstName", toStd(account.firstName)}, {"lastName", toStd(account.lastName)}};
    }
    if (scopes.contains(QStringLiteral("email"))) {
        user["email"] = toStd(account.email);
    }
    return QString::fromStdString(user.dump());
}

// GET /auth/authorize: the scripted Apple account consents and the page posts the hybrid
// answer to the service's return URL.
Reply appleAuthorize(const RouteRequest& request, IdentityState& identity) {
    const QUrlQuery query = formValues(request.http.query);
    const QString redirectUri = formValue(query, "redirect_uri");
    // Strict parsing makes a malformed URL invalid, where the tolerant mode would try to repair
    // it.
    const QUrl redirect(redirectUri, QUrl::StrictMode);
    if (formValue(query, "client_id") != identity.config().appleServiceId) {
        return htmlErrorPage(400, QStringLiteral("invalid_client"),
                             QStringLiteral("The service identifier is not known."));
    }
    if (!redirect.isValid() || redirect.scheme() != QLatin1String("https") ||
        redirect.host().isEmpty()) {
        return htmlErrorPage(400, QStringLiteral("invalid_request"),
                             QStringLiteral("The return URL must be https."));
    }
    if (!isHybridResponseType(formValue(query, "response_type")) ||
        formValue(query, "response_mode") != QLatin1String("form_post")) {
        return htmlErrorPage(400, QStringLiteral("invalid_request"),
                             QStringLiteral("A form_post code id_token flow is required."));
    }
    QList<std::pair<QString, QString>> fields{{QStringLiteral("state"), formValue(query, "state")}};
    OAuthFakes& oauth = identity.oauth();
    const QString error = oauth.takeNextError(OAuthProvider::apple);
    if (!error.isEmpty()) {
        fields.append({QStringLiteral("error"), error});
        // A scripted error is posted to the return URL like a success, but without a code or id
        // token. Returning here also means the first-sign-in check below is not reached.
        return autoPostPage(redirectUri, fields);
    }
    const OAuthAccount account = oauth.account(OAuthProvider::apple);
    const QString subject = OAuthFakes::subjectFor(OAuthProvider::apple, account.email);
    const QString idToken = oauth.issueIdToken(
        ProviderIdToken{OAuthProvider::apple, subject, account, formValue(query, "nonce")});
    fields.append({QStringLiteral("code"), newToken("c")});
    fields.append({QStringLiteral("id_token"), idToken});
    // The user field is sent only on the first sign-in of a subject, as Apple does, so the app has
    // to keep the name it receives then.
    if (oauth.firstAppleSignIn(subject)) {
        fields.append({QStringLiteral("user"), appleUserJson(account, formValue(query, "scope"))});
    }
    return autoPostPage(redirectUri, fields);
}

// POST /auth/apple/callback: the maker's page sends the browser on to the app's loopback
// listener, on the port the app put in front of the state. Only 127.0.0.1 is ever named,
// so the page cannot be used to redirect anywhere else.
Reply appleCallback(const RouteRequest& request) {
    const QUrlQuery form = formValues(request.http.body);
    const QString state = formValue(form, "state");
    // Takes the text before the first dot: "51234.abc" gives port 51234. The whole state is still
    // forwarded, prefix included, so the app gets back what it sent.
    const QString portText = state.section(QLatin1Char('.'), 0, 0);
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // The digits are checked first because toInt alone would also accept a sign or surrounding
    // spaces. Text that does not match becomes 0 and is refused below with the other out-of-range
    // ports.
    const int port = digits.match(portText).hasMatch() ? portText.toInt() : 0;
    if (port <= 0 || port > 65535) {
        return htmlErrorPage(400, QStringLiteral("invalid_request"),
                             QStringLiteral("The state names no port."));
    }
    FormWriter location;
    location.add("state", state);
    // Only these fields are passed on, so the code from the form stays behind. A field that was
    // not posted is left out rather than sent empty, which lets the app tell success from error by
    // presence.
    for (const char* key : {"id_token", "user", "error"}) {
        if (form.hasQueryItem(QLatin1String(key))) {
            location.add(key, formValue(form, key));
        }
    }
    // Status 303 makes the browser follow with a GET, though it arrived here with a POST.
    return redirectReply(303,
                         withQuery(QStringLiteral("http://127.0.0.1:%1/").arg(port), location));
}

}  // namespace

// The handlers keep a reference to the identity inside state, so state must outlive the router.
// The Apple callback captures nothing, since all it needs is in the posted form.
void addOAuthRoutes(Router& router, DevState& state) {
    IdentityState& identity = state.identity();
    router.add(QStringLiteral("GET"), QStringLiteral("/o/oauth2/v2/auth"),
               [&identity](const RouteRequest& r) { return googleAuthorize(r, identity); });
    router.add(QStringLiteral("POST"), QStringLiteral("/token"),
               [&identity](const RouteRequest& r) { return googleToken(r, identity); });
    router.add(QStringLiteral("GET"), QStringLiteral("/auth/authorize"),
               [&identity](const RouteRequest& r) { return appleAuthorize(r, identity); });
    router.add(QStringLiteral("POST"), QStringLiteral("/auth/apple/callback"),
               [](const RouteRequest& r) { return appleCallback(r); });
}

}  // namespace orbelin::devserver
