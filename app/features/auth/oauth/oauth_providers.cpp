/*
 * Wires the browser-based Google and Apple sign-ins into the provider container. Each sign-in is
 * built from the clock, its own config and the browser launcher that both share, all read through
 * the container, so an override of one of them reaches the sign-in built on it. The two cancel
 * factories read the same sign-in providers and so act on the container's one instance, not on a
 * fresh one.
 */
#include "features/auth/oauth/oauth_providers.h"

#include "core/api/api_client_options.h"
#include "core/api/api_providers.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/keep_alive.h"
#include "platform/platform_providers.h"

namespace orbelin::auth {

const core::Provider<ExternalBrowserLauncher> externalBrowserProvider{
    "externalBrowser", [](core::Ref&) {
        return std::make_shared<ExternalBrowserLauncher>(openInExternalBrowser);
    }};

const core::Provider<GoogleDesktopSignInConfig> googleDesktopSignInConfigProvider{
    "googleDesktopSignInConfig", [](core::Ref& ref) {
        // Starts from the config's defaults and replaces only caCertificates, derived from the API
        // endpoint config. The Apple config keeps its defaults unchanged.
        auto config = std::make_shared<GoogleDesktopSignInConfig>();
        config->caCertificates =
            core::trustedCaCertificates(*ref.read(core::apiEndpointConfigProvider));
        return config;
    }};

const core::Provider<AppleDesktopSignInConfig> appleDesktopSignInConfigProvider{
    "appleDesktopSignInConfig", [](core::Ref&) {
        return std::make_shared<AppleDesktopSignInConfig>();
    }};

const core::Provider<GoogleDesktopSignIn> googleDesktopSignInProvider{
    "googleDesktopSignIn", [](core::Ref& ref) {
        auto clock = ref.read(core::clockProvider);
        auto config = ref.read(googleDesktopSignInConfigProvider);
        auto launcher = ref.read(externalBrowserProvider);
        // The constructor gets the bare clock object, so the clock's shared_ptr is handed to
        // keepingAlive next to the new sign-in.
        return core::keepingAlive(std::make_unique<GoogleDesktopSignIn>(*config, *clock, *launcher),
                                  clock);
    }};

const core::Provider<AppleDesktopSignIn> appleDesktopSignInProvider{
    "appleDesktopSignIn", [](core::Ref& ref) {
        auto clock = ref.read(core::clockProvider);
        auto config = ref.read(appleDesktopSignInConfigProvider);
        auto launcher = ref.read(externalBrowserProvider);
        return core::keepingAlive(std::make_unique<AppleDesktopSignIn>(*config, *clock, *launcher),
                                  clock);
    }};

// Reading the provider creates the sign-in if nothing has read it yet. The returned function holds
// the shared_ptr, so the sign-in exists at least as long as the function does.
std::shared_ptr<std::function<void()>> makeGoogleSignInCancel(core::Ref& ref) {
    auto signIn = ref.read(googleDesktopSignInProvider);
    return std::make_shared<std::function<void()>>([signIn] { signIn->cancel(); });
}

std::shared_ptr<std::function<void()>> makeAppleSignInCancel(core::Ref& ref) {
    auto signIn = ref.read(appleDesktopSignInProvider);
    return std::make_shared<std::function<void()>>([signIn] { signIn->cancel(); });
}

}  // namespace orbelin::auth
