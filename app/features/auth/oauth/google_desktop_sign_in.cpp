/*
 * Signs a user in by trading a browser redirect for an id token. signIn() binds a loopback flow,
 * opens the browser with a hashed challenge, waits in awaitRedirect() for the matching request and
 * posts its code to the token host. The redirect URI and the verifier made at the start are needed
 * again in the exchange, so both stay in the coroutine until then. cancel() acts on the listener:
 * it ends the wait for the redirect, not an exchange already under way.
 */
#include "features/auth/oauth/google_desktop_sign_in.h"

#include "core/api/http_client.h"
#include "core/base/api_base_url.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/state_error.h"
#include "features/auth/oauth/loopback_flow.h"
#include "features/auth/oauth/oauth_random.h"
#include "features/auth/oauth/oauth_url.h"
#include "features/auth/oauth/result_pages.h"

#include <QtCore/QCryptographicHash>

namespace orbelin::auth {

using std::chrono::seconds;

namespace {

// The exchange needs its own limits, because the flow's wait limit only closes the listener and
// does not reach this client.
core::HttpClientOptions exchangeClientOptions(const GoogleDesktopSignInConfig& config) {
    core::HttpClientOptions options;
    options.connectTimeout = seconds(15);
    options.receiveTimeout = seconds(15);
    options.sendTimeout =
        core::kNoTimeout;  // the form is tiny; only connect and answer are limited
    options.caCertificates = config.caCertificates;
    return options;
}

// Parameters are built outside the coroutines (GCC 12 mishandles braced lists across
// co_await).
QUrl authorizationUrl(const GoogleDesktopSignInConfig& config, const QString& redirectUri,
                      const QString& challenge, const QString& state) {
    // Only the hash of the verifier travels through the browser; the verifier itself is held back
    // for the exchange. "S256" must match the hash used in signIn().
    return oauthEndpointUrl(config.authHost, QStringLiteral("/o/oauth2/v2/auth"),
                            {{QStringLiteral("client_id"), config.clientId},
                             {QStringLiteral("redirect_uri"), redirectUri},
                             {QStringLiteral("response_type"), QStringLiteral("code")},
                             {QStringLiteral("scope"), QStringLiteral("openid email profile")},
                             {QStringLiteral("code_challenge"), challenge},
                             {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                             {QStringLiteral("state"), state},
                             {QStringLiteral("prompt"), QStringLiteral("select_account")}});
}

core::HttpRequest exchangeRequest(const GoogleDesktopSignInConfig& config, const QString& code,
                                  const QString& redirectUri, const QString& verifier) {
    core::HttpRequest request;
    request.method = "POST";
    request.url = oauthEndpointUrl(config.tokenHost, QStringLiteral("/token"));
    // The redirect URI has to repeat the one in the authorization URL, and the verifier has to be
    // the text whose hash was sent there, or the token host refuses the code.
    request.rawBody =
        formUrlEncoded({{QStringLiteral("code"), code},
                        {QStringLiteral("client_id"), config.clientId},
                        {QStringLiteral("client_secret"), config.clientSecret},
                        {QStringLiteral("redirect_uri"), redirectUri},
                        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                        {QStringLiteral("code_verifier"), verifier}});
    request.headers = {{QByteArrayLiteral("Content-Type"),
                        QByteArrayLiteral("application/x-www-form-urlencoded")}};
    // Raw bytes are asked for because idTokenOf() does the parsing and decides what counts as a
    // usable answer.
    request.responseKind = core::ResponseKind::bytes;
    return request;
}

// Text that does not parse, a non-object, and a missing, non-text or empty token all reach the one
// throw: {"id_token":""} fails just as {} does.
QString idTokenOf(const QByteArray& body) {
    const std::optional<core::Json> answer = core::json::tryParse(body);
    if (answer && answer->is_object()) {
        const auto token = answer->find("id_token");
        if (token != answer->end() && token->is_string() && !token->get<std::string>().empty()) {
            return QString::fromStdString(token->get<std::string>());
        }
    }
    throw core::StateError(QStringLiteral("no id_token"));
}

// Only the request and the client's own exchange are used after the await: the sign-in
// object may be gone by then.
QCoro::Task<QString> exchangeCode(core::HttpClient& http, core::HttpRequest request) {
    const core::HttpResponse response = co_await http.send(std::move(request));
    co_return idTokenOf(response.bytes);
}

}  // namespace

// The wait limit is read from config_, not from the moved-from parameter. This relies on config_
// being declared before browser_, as members are initialised in declaration order.
GoogleDesktopSignIn::GoogleDesktopSignIn(GoogleDesktopSignInConfig config, core::Clock& clock,
                                         ExternalBrowserLauncher launcher)
    : config_(std::move(config)), browser_(clock, std::move(launcher), config_.waitLimit) {
    // The client secret and the code go to the token host: never in clear.
    core::requireHttpsOrigin(config_.tokenHost, "GOOGLE_TOKEN_HOST");
    http_ = std::make_unique<core::HttpClient>(exchangeClientOptions(config_), clock);
}

// The HTTP client is closed first, while all members still exist. browser_, declared last, is
// destroyed next and marks the owner as gone before http_ and config_ disappear.
GoogleDesktopSignIn::~GoogleDesktopSignIn() {
    http_->close();
}

void GoogleDesktopSignIn::cancel() {
    browser_.cancel();
}

bool GoogleDesktopSignIn::hasPendingListener() const {
    return browser_.hasPendingListener();
}

QCoro::Task<std::optional<QString>> GoogleDesktopSignIn::signIn() {
    const std::unique_ptr<LoopbackFlow> flow = browser_.startFlow();
    // The port is known only once the listener is bound, so the flow has to start before any URL
    // is built.
    const QString redirectUri = loopbackRedirectUri(flow->port());
    const QString state = randomUrlSafeBytes(32);
    const QString verifier = randomUrlSafeBytes(64);
    // PKCE hashes the verifier's ASCII text, not the random bytes behind it. The 32-byte digest
    // becomes 43 characters without padding.
    const QString challenge = base64UrlNoPadding(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
    if (!browser_.openBrowser(*flow, authorizationUrl(config_, redirectUri, challenge, state))) {
        co_return std::nullopt;
    }
    const std::optional<QString> code = co_await awaitRedirect(flow->listener(), state);
    // The flow is asked, not a member, because this object may have been destroyed during the
    // wait. The exchange below reads config_ and http_, so it must not be reached in that case.
    if (!code || flow->ownerGone()) {
        co_return std::nullopt;
    }
    QString idToken =
        co_await exchangeCode(*http_, exchangeRequest(config_, *code, redirectUri, verifier));
    co_return idToken;
}

QCoro::Task<std::optional<QString>> GoogleDesktopSignIn::awaitRedirect(LoopbackListener& listener,
                                                                       QString state) {
    const std::optional<LoopbackRequest> request =
        co_await BrowserSignIn::awaitState(listener, std::move(state));
    if (!request) {
        co_return std::nullopt;
    }
    std::optional<QString> code = request->queryValue(QStringLiteral("code"));
    if (code && code->isEmpty()) {
        code.reset();  // an empty code cannot be exchanged
    }
    // The browser gets its page before the exchange starts, so the success page means only that a
    // code arrived.
    if (code) {
        listener.answer(*request, 200, kResultPageContentType, signInSuccessPage());
    } else {
        listener.answer(*request, 200, kResultPageContentType, signInCancelledPage());
        // A redirect with error=access_denied logs "google desktop sign-in: access_denied"; one
        // without an error logs "no code". The query's other values stay out of the log.
        qCDebug(lcAuth).noquote()
            << QStringLiteral("google desktop sign-in: ") +
                   request->queryValue(QStringLiteral("error")).value_or(QStringLiteral("no code"));
    }
    co_return code;
}

}  // namespace orbelin::auth
