/*
 * Runs Sign in with Apple through the system browser and a loopback listener. signIn starts a
 * flow, puts its port into the state, opens the authorization page and waits in awaitRedirect for
 * the request with that state. The id_token found there is returned with the raw nonce and, if
 * sent, the user's name. An attempt the user does not finish ends as an empty result, not as an
 * exception.
 */
#include "features/auth/oauth/apple_desktop_sign_in.h"

#include "core/base/build_settings.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "features/auth/oauth/apple_user_name.h"
#include "features/auth/oauth/loopback_flow.h"
#include "features/auth/oauth/oauth_random.h"
#include "features/auth/oauth/oauth_url.h"
#include "features/auth/oauth/result_pages.h"

namespace orbelin::auth {

namespace {

QUrl authorizationUrl(const AppleDesktopSignInConfig& config, const QString& state,
                      const QString& hashedNonce) {
    // Apple requires form_post once a scope is requested, so the answer goes to the web page in
    // redirectUri first. Only the hashed nonce is sent; the raw one stays in the result, where it
    // can be hashed and compared with the token's nonce claim.
    return oauthEndpointUrl(config.authHost, QStringLiteral("/auth/authorize"),
                            {{QStringLiteral("client_id"), config.serviceId},
                             {QStringLiteral("redirect_uri"), config.redirectUri},
                             {QStringLiteral("response_type"), QStringLiteral("code id_token")},
                             {QStringLiteral("response_mode"), QStringLiteral("form_post")},
                             {QStringLiteral("scope"), QStringLiteral("name email")},
                             {QStringLiteral("state"), state},
                             {QStringLiteral("nonce"), hashedNonce}});
}

AppleSignInResult resultOf(AppleDesktopSignIn::Redirect redirect, const QString& rawNonce) {
    AppleSignInResult result;
    result.idToken = std::move(redirect.idToken);
    result.rawNonce = rawNonce;
    result.name = std::move(redirect.name);
    return result;
}

}  // namespace

QString AppleDesktopSignInConfig::defaultRedirectUri() {
    QString origin = core::build::webOrigin();
    if (origin.isEmpty()) {
        origin = QStringLiteral("https://") + core::build::webHost();
    }
    // An origin ending in "//" loses both slashes, so exactly one separates it from the path.
    // Apple compares the redirect URI with the registered one, so a doubled slash would not match.
    while (origin.endsWith(QLatin1Char('/'))) {
        origin.chop(1);
    }
    return origin + QStringLiteral("/auth/apple/callback");
}

// config_ is declared before browser_, so it is already filled when waitLimit is read from it;
// swapping the two members would break this.
AppleDesktopSignIn::AppleDesktopSignIn(AppleDesktopSignInConfig config, core::Clock& clock,
                                       ExternalBrowserLauncher launcher)
    : config_(std::move(config)), browser_(clock, std::move(launcher), config_.waitLimit) {}

AppleDesktopSignIn::~AppleDesktopSignIn() = default;

void AppleDesktopSignIn::cancel() {
    browser_.cancel();
}

bool AppleDesktopSignIn::hasPendingListener() const {
    return browser_.hasPendingListener();
}

QCoro::Task<std::optional<AppleSignInResult>> AppleDesktopSignIn::signIn() {
    // Held by the coroutine frame, so the flow and its listener live through the wait below. It
    // must exist before the state is built, because the state starts with its port: port 49152
    // gives "49152." and then the random part.
    const std::unique_ptr<LoopbackFlow> flow = browser_.startFlow();
    // The callback page finds the port before the first ".".
    const QString state = QString::number(flow->port()) + QLatin1Char('.') + randomUrlSafeBytes(32);
    // Made anew for each attempt and separate from the state: the state ties the redirect to this
    // attempt, the nonce ties the token to it.
    const QString rawNonce = randomUrlSafeBytes(32);
    if (!browser_.openBrowser(*flow, authorizationUrl(config_, state, sha256Hex(rawNonce)))) {
        co_return std::nullopt;
    }
    std::optional<Redirect> redirect = co_await awaitRedirect(flow->listener(), state);
    // From here on only locals are used, no members. A true ownerGone() drops even a complete
    // redirect.
    if (!redirect || flow->ownerGone()) {
        co_return std::nullopt;
    }
    co_return resultOf(std::move(*redirect), rawNonce);
}

// The state is taken by value so that the coroutine frame has its own copy across the wait.
QCoro::Task<std::optional<AppleDesktopSignIn::Redirect>> AppleDesktopSignIn::awaitRedirect(
    LoopbackListener& listener, QString state) {
    const std::optional<LoopbackRequest> request =
        co_await BrowserSignIn::awaitState(listener, std::move(state));
    if (!request) {
        co_return std::nullopt;
    }
    const std::optional<QString> idToken = request->queryValue(QStringLiteral("id_token"));
    // A missing and an empty token are treated alike. The browser still gets a page, and the log
    // gets the error field or a fixed text.
    if (!idToken || idToken->isEmpty()) {
        listener.answer(*request, 200, kResultPageContentType, signInCancelledPage());
        qCDebug(lcAuth).noquote() << QStringLiteral("apple desktop sign-in: ") +
                                         request->queryValue(QStringLiteral("error"))
                                             .value_or(QStringLiteral("no id_token"));
        co_return std::nullopt;
    }
    listener.answer(*request, 200, kResultPageContentType, signInSuccessPage());
    Redirect redirect;
    redirect.idToken = *idToken;
    // Apple sends the user field only the first time someone authorizes the app, so a missing name
    // is normal and the sign-in goes on without it.
    redirect.name = parseAppleUserName(request->queryValue(QStringLiteral("user")));
    co_return redirect;
}

}  // namespace orbelin::auth
