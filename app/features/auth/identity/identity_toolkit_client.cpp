/*
 * Calls the identity provider's REST endpoints through an HTTP client of its own. Account
 * operations build a JSON body and go through accountsCall to postJson, which adds the API key and
 * sends the request; the answer then goes to a parser from identity_readers. refreshIdToken calls
 * postJson directly, because it uses another host and a form body. Transport errors and malformed
 * answers both reach the caller as FirebaseRestException, so guardIdentityCall can translate them
 * in one place.
 */
#include "features/auth/identity/identity_toolkit_client.h"

#include "core/api/http_client.h"
#include "core/base/api_base_url.h"
#include "core/base/build_settings.h"
#include "features/auth/identity/firebase_rest_exception.h"
#include "features/auth/identity/identity_readers.h"

#include <chrono>

namespace orbelin::auth {

using core::Json;
using std::chrono::seconds;

namespace {

core::HttpClientOptions identityClientOptions(const IdentityToolkitConfig& config) {
    core::HttpClientOptions options;
    options.connectTimeout = seconds(15);
    options.receiveTimeout = seconds(15);
    options.sendTimeout = core::kNoTimeout;  // the provider sets no send limit
    options.caCertificates = config.caCertificates;
    return options;
}

// The paths added later begin with a slash, so a host ending in "/" would otherwise give "//v1".
QString trimmedHost(QString host) {
    while (host.endsWith(QLatin1Char('/'))) {
        host.chop(1);
    }
    return host;
}

// Encodes everything except letters, digits and "-._~", so a "+", "&" or "=" inside a token is not
// read as form syntax: "a+b" becomes "a%2Bb".
QByteArray formValue(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

// Bodies are built outside the coroutines (GCC 12 mishandles braced lists across co_await).
Json credentialBody(const QString& email, const QString& password) {
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    body["returnSecureToken"] = true;
    return body;
}

// postBody is itself a form-style text, carried as one string field of the JSON object.
Json idpBody(const QString& postBody) {
    Json body = Json::object();
    body["postBody"] = postBody.toStdString();
    body["requestUri"] = "http://localhost";
    body["returnSecureToken"] = true;
    body["returnIdpCredential"] = true;
    return body;
}

Json oneField(const char* key, const QString& value) {
    Json body = Json::object();
    body[key] = value.toStdString();
    return body;
}

// One endpoint sends both kinds of mail and requestType selects which. The key differs too: a
// reset names the account by e-mail, as nobody is signed in, while a verification uses the ID
// token.
Json oobBody(const char* requestType, const char* key, const QString& value) {
    Json body = Json::object();
    body["requestType"] = requestType;
    body[key] = value.toStdString();
    return body;
}

}  // namespace

QString IdentityToolkitConfig::configuredIdentityApiKey() {
    return core::build::identityApiKey();
}

IdentityToolkitClient::IdentityToolkitClient(IdentityToolkitConfig config, core::Clock& clock)
    : config_(std::move(config)) {
    // Passwords and the API key go to these hosts: never in clear.
    core::requireHttpsOrigin(config_.accountsHost, "IDENTITY_ACCOUNTS_HOST");
    // The parameter config is moved from by now, so the checks and the client options read
    // config_.
    core::requireHttpsOrigin(config_.secureTokenHost, "IDENTITY_TOKEN_HOST");
    http_ = std::make_unique<core::HttpClient>(identityClientOptions(config_), clock);
}

// http_ needs no null test: the destructor runs only for an object whose constructor finished, and
// that constructor sets http_ last.
IdentityToolkitClient::~IdentityToolkitClient() {
    http_->close();
}

// The parameters are taken by value so that the coroutine frame owns them while the request is
// under way. Without a contentType the body is declared as JSON.
QCoro::Task<Json> IdentityToolkitClient::postJson(QUrl url, QByteArray body,
                                                  std::optional<QByteArray> contentType) {
    // A query already present in the URL is kept and the key is appended after "&". Reading it
    // fully encoded keeps its escapes intact for setQuery.
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        query += QLatin1Char('&');
    }
    // The key is encoded before it is joined, because strict mode expects text that is already
    // valid; a raw "&" or "#" would change the meaning of the URL.
    query +=
        QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(config_.webApiKey));
    url.setQuery(query, QUrl::StrictMode);

    core::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.rawBody = std::move(body);
    request.headers = {{QByteArrayLiteral("Content-Type"),
                        contentType.value_or(QByteArrayLiteral("application/json"))}};
    request.responseKind = core::ResponseKind::bytes;

    core::HttpResponse response;
    // Only transport errors are translated into a provider code; any other exception passes
    // through unchanged.
    try {
        response = co_await http_->send(std::move(request));
    } catch (const core::TransportError& error) {
        throw FirebaseRestException(identityErrorCode(error.failure()));
    }
    // An answer that is not a JSON object is replaced by an empty one. The mail calls ignore it,
    // while the parsers then miss their fields: BAD_RESPONSE for tokens, USER_NOT_FOUND for a
    // lookup.
    Json answer = core::json::tryParse(response.bytes).value_or(Json());
    if (!answer.is_object()) {
        co_return Json::object();
    }
    co_return answer;
}

QCoro::Task<Json> IdentityToolkitClient::accountsCall(QString operation, Json body) {
    // The operation follows a colon, not a slash: signUp gives "/v1/accounts:signUp" after the
    // host.
    const QUrl url(trimmedHost(config_.accountsHost) + QStringLiteral("/v1/accounts:") + operation);
    co_return co_await postJson(url, core::json::dumpBytes(body));
}

QCoro::Task<IdentityTokens> IdentityToolkitClient::signInWithPassword(QString email,
                                                                      QString password) {
    const Json answer = co_await accountsCall(QStringLiteral("signInWithPassword"),
                                              credentialBody(email, password));
    co_return parseIdentityTokens(answer);
}

QCoro::Task<IdentityTokens> IdentityToolkitClient::signUp(QString email, QString password) {
    const Json answer =
        co_await accountsCall(QStringLiteral("signUp"), credentialBody(email, password));
    co_return parseIdentityTokens(answer);
}

QCoro::Task<IdentityTokens> IdentityToolkitClient::signInWithIdp(QString postBody) {
    const Json answer = co_await accountsCall(QStringLiteral("signInWithIdp"), idpBody(postBody));
    co_return parseIdentityTokens(answer);
}

// The tokens go into postBody as they are: the provider reads them unencoded.
QCoro::Task<IdentityTokens> IdentityToolkitClient::signInWithGoogleIdToken(QString idToken) {
    co_return co_await signInWithIdp(QStringLiteral("id_token=") + idToken +
                                     QStringLiteral("&providerId=google.com"));
}

QCoro::Task<IdentityTokens> IdentityToolkitClient::signInWithAppleIdToken(QString idToken,
                                                                          QString rawNonce) {
    // The raw nonce travels with the token so that the provider can match it against the nonce
    // claim inside.
    co_return co_await signInWithIdp(QStringLiteral("id_token=") + idToken +
                                     QStringLiteral("&providerId=apple.com&nonce=") + rawNonce);
}

QCoro::Task<IdentityAccountInfo> IdentityToolkitClient::lookup(QString idToken) {
    const Json answer =
        co_await accountsCall(QStringLiteral("lookup"), oneField("idToken", idToken));
    co_return parseAccountInfo(answer);
}

QCoro::Task<void> IdentityToolkitClient::sendPasswordResetEmail(QString email) {
    // The answer is dropped, since only a failure matters here and that arrives as an exception.
    co_await accountsCall(QStringLiteral("sendOobCode"), oobBody("PASSWORD_RESET", "email", email));
}

QCoro::Task<void> IdentityToolkitClient::sendVerificationEmail(QString idToken) {
    co_await accountsCall(QStringLiteral("sendOobCode"),
                          oobBody("VERIFY_EMAIL", "idToken", idToken));
}

QCoro::Task<RefreshedIdToken> IdentityToolkitClient::refreshIdToken(QString refreshToken) {
    const QUrl url(trimmedHost(config_.secureTokenHost) + QStringLiteral("/v1/token"));
    // This endpoint gets a form body, so unlike the tokens in postBody the refresh token must be
    // percent-encoded.
    const QByteArray body =
        QByteArrayLiteral("grant_type=refresh_token&refresh_token=") + formValue(refreshToken);
    const Json answer =
        co_await postJson(url, body, QByteArrayLiteral("application/x-www-form-urlencoded"));
    co_return parseRefreshedIdToken(answer);
}

}  // namespace orbelin::auth
