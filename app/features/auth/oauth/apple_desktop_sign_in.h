#pragma once

#include "core/base/build_settings.h"
#include "features/auth/oauth/apple_sign_in_result.h"
#include "features/auth/oauth/browser_sign_in.h"
#include "features/auth/oauth/external_browser.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace orbelin::core {
class Clock;
}

namespace orbelin::auth {

struct AppleDesktopSignInConfig {
    QString authHost = core::build::appleAuthHost();  // "/auth/authorize"
    QString serviceId = core::build::appleServiceId();
    // The maker's web page that receives Apple's form post and forwards to the loopback.
    QString redirectUri = defaultRedirectUri();
    std::chrono::milliseconds waitLimit{std::chrono::seconds(300)};

    // ORBELIN_WEB_ORIGIN (or "https://" + ORBELIN_WEB_HOST) + "/auth/apple/callback".
    static QString defaultRedirectUri();
};

// "Sign in with Apple" in the system browser: hybrid flow with a nonce; the maker's
// callback page sends the browser on to the loopback port named in the state.
class AppleDesktopSignIn {
public:
    AppleDesktopSignIn(AppleDesktopSignInConfig config, core::Clock& clock,
                       ExternalBrowserLauncher launcher);
    ~AppleDesktopSignIn();
    AppleDesktopSignIn(const AppleDesktopSignIn&) = delete;
    AppleDesktopSignIn& operator=(const AppleDesktopSignIn&) = delete;

    // None when the user did not finish (browser not opened, cancelled, wait limit passed,
    // no id_token). Throws LoopbackListenerError when no port can be bound.
    QCoro::Task<std::optional<AppleSignInResult>> signIn();

    void cancel();
    bool hasPendingListener() const;

    struct Redirect {
        QString idToken;
        std::optional<QString> name;
    };
    // Like Google's: other states get 400; the matching request gets the success page when
    // it carries a non-empty id_token, else the cancelled page and none.
    static QCoro::Task<std::optional<Redirect>> awaitRedirect(LoopbackListener& listener,
                                                              QString state);

private:
    AppleDesktopSignInConfig config_;
    BrowserSignIn browser_;
};

}  // namespace orbelin::auth
