#pragma once

#include "core/base/build_settings.h"
#include "features/auth/oauth/browser_sign_in.h"
#include "features/auth/oauth/external_browser.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtNetwork/QSslCertificate>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace orbelin::core {
class Clock;
class HttpClient;
}  // namespace orbelin::core

namespace orbelin::auth {

struct GoogleDesktopSignInConfig {
    QString authHost = core::build::googleAuthHost();    // "/o/oauth2/v2/auth"
    QString tokenHost = core::build::googleTokenHost();  // "/token"
    QString clientId = core::build::googleClientId();
    QString clientSecret = core::build::googleClientSecret();  // never logged
    std::chrono::milliseconds waitLimit{std::chrono::seconds(300)};
    // The whole set of trusted CAs for the code exchange; none trusts the system store.
    std::optional<QList<QSslCertificate>> caCertificates;
};

// "Continue with Google" in the system browser: authorisation code with PKCE, redirected
// to a one-shot loopback listener, exchanged for the id token by this client.
class GoogleDesktopSignIn {
public:
    GoogleDesktopSignIn(GoogleDesktopSignInConfig config, core::Clock& clock,
                        ExternalBrowserLauncher launcher);
    ~GoogleDesktopSignIn();
    GoogleDesktopSignIn(const GoogleDesktopSignIn&) = delete;
    GoogleDesktopSignIn& operator=(const GoogleDesktopSignIn&) = delete;

    // The Google id token, or none when the user did not finish (browser not opened,
    // cancelled, wait limit passed, no code). Throws when the listener cannot be bound or
    // the code exchange fails (core::TransportError, core::StateError "no id_token").
    QCoro::Task<std::optional<QString>> signIn();

    // Closes a pending listener at once; its flow ends with none.
    void cancel();
    bool hasPendingListener() const;

    // Serves the listener's requests until one carries `state`: the others get 400. That one
    // gets the success page when it has a code, else the cancelled page. None when the
    // listener closes first or the matching request has no code.
    static QCoro::Task<std::optional<QString>> awaitRedirect(LoopbackListener& listener,
                                                             QString state);

private:
    GoogleDesktopSignInConfig config_;
    std::unique_ptr<core::HttpClient> http_;
    BrowserSignIn browser_;
};

}  // namespace orbelin::auth
