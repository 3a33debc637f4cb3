/*
 * Wires the sign-in feature into the provider container. The session store and the device identity
 * are both built on secure storage, and apiAccountOverrides hands them to the API client's own
 * providers, so a container needs those overrides before it reads the client. On top of that
 * client, makeDesktopAuthRepository builds the sign-in repository and connects the two: the client
 * reports an expired session through a hook, and disposal turns that hook off. Objects built from
 * a dereferenced provider value are passed to keepingAlive together with the shared pointers they
 * depend on.
 */
#include "features/auth/auth_providers.h"

#include "core/api/api_client_options.h"
#include "core/api/api_providers.h"
#include "core/base/app_platform.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/keep_alive.h"
#include "features/auth/identity/identity_toolkit_client.h"
#include "features/auth/oauth/oauth_providers.h"

#include <QtCore/QPointer>
#include "platform/platform_providers.h"

namespace orbelin::auth {

// Works on the enumerator's numeric value, so the order of AppPlatform matters: 0 gives phone, 1
// gives desktop, 2 and above give web. Inserting or reordering platforms changes the result
// without a compile error.
core::SessionKind sessionKindFor(core::AppPlatform platform) {
    const int index = static_cast<int>(platform);
    if (index > 1) {
        return core::SessionKind::web;
    }
    if (index > 0) {
        return core::SessionKind::desktop;
    }
    return core::SessionKind::phone;
}

const core::Provider<core::SessionKind> deviceKindProvider{
    "deviceKind", [](core::Ref&) {
        return std::make_shared<core::SessionKind>(sessionKindFor(core::buildTarget));
    }};

const core::Provider<SessionStore> sessionStoreProvider{
    "sessionStore", [](core::Ref& ref) {
        auto storage = ref.read(platform::secureStorageProvider);
        return core::keepingAlive(std::make_unique<SessionStore>(*storage), storage);
    }};

const core::Provider<DeviceIdentity> deviceIdentityProvider{
    "deviceIdentity", [](core::Ref& ref) {
        auto storage = ref.read(platform::secureStorageProvider);
        const core::SessionKind kind = *ref.read(deviceKindProvider);
        const QString platformName = buildPlatformName();
        return core::keepingAlive(
            std::make_unique<DeviceIdentity>(kind, platformName, *storage,
                                             DeviceIdentity::defaultNameReader(kind, platformName)),
            storage);
    }};

std::vector<core::Override> apiAccountOverrides() {
    std::vector<core::Override> list;
    list.push_back(core::tokenStoreProvider.overrideWith(
        [](core::Ref& ref) -> std::shared_ptr<core::TokenStore> {
            // Hands out what sessionStoreProvider holds instead of creating a second store, so the
            // API client and this feature work on the same tokens.
            return ref.read(sessionStoreProvider);
        }));
    list.push_back(core::apiDeviceSourceProvider.overrideWith([](core::Ref& ref) {
        auto identity = ref.read(deviceIdentityProvider);
        return core::keepingAlive(
            std::make_unique<core::ApiClient::DeviceSource>(deviceSourceOf(*identity)), identity);
    }));
    return list;
}

const core::Provider<IdentityToolkitConfig> identityToolkitConfigProvider{
    "identityToolkitConfig", [](core::Ref& ref) {
        auto config = std::make_shared<IdentityToolkitConfig>();
        config->caCertificates =
            core::trustedCaCertificates(*ref.read(core::apiEndpointConfigProvider));
        return config;
    }};

const core::Provider<AuthRepository> authRepositoryProvider{
    "authRepository", [](core::Ref&) -> std::shared_ptr<AuthRepository> {
        // Nothing is returned after this call, so it must not come back. A container that needs a
        // repository overrides this provider, on desktop with makeDesktopAuthRepository.
        platform::phoneOnly("the mobile identity kit");
    }};

std::shared_ptr<AuthRepository> makeDesktopAuthRepository(core::Ref& ref) {
    auto api = ref.read(core::apiClientProvider);
    auto clock = ref.read(core::clockProvider);
    auto identityConfig = ref.read(identityToolkitConfigProvider);

    // appCheck stays empty here, so appCheckToken() answers none at once and the backend exchange
    // goes out without the attestation header.
    SignInServices services;
    services.identity = std::make_shared<IdentityToolkitClient>(*identityConfig, *clock);
    // A raw pointer: the clock stays valid because it is also passed to keepingAlive below.
    services.clock = clock.get();
    // The flows hold the container's browser sign-ins, so their Cancel buttons reach them.
    services.google = [google = ref.read(googleDesktopSignInProvider)] {
        return google->signIn();
    };
    services.apple = [apple = ref.read(appleDesktopSignInProvider)] {
        return apple->signIn();
    };
    auto repository =
        core::keepingAlive(std::make_unique<AuthRepository>(*api, services), api, clock);

    // The hook is switched off rather than removed on dispose: the client cannot tell
    // whose hook it holds, and a newer repository may have installed its own.
    auto active = std::make_shared<bool>(true);
    // The hook must not own the repository. The repository keeps the client alive and the client
    // holds the hook, so a shared pointer here would close a cycle and neither would be freed.
    QPointer<AuthRepository> target(repository.get());
    api->setOnSessionExpired([active, target] {
        if (*active && target) {
            target->handleSessionExpired();
        }
    });
    ref.onDispose([active, target] {
        *active = false;
        // The repository can outlive the container if someone else still holds it, so its signal
        // is closed as well as the hook.
        if (target) {
            target->closeSessionEnded();
        }
    });
    return repository;
}

const core::Provider<CachedAccountStore> cachedAccountStoreProvider{
    "cachedAccountStore", [](core::Ref& ref) -> std::shared_ptr<CachedAccountStore> {
        auto preferences = ref.read(core::sharedPreferencesProvider);
        return core::keepingAlive(std::make_unique<CachedUserStore>(*preferences), preferences);
    }};

const core::Provider<CleanupPendingFlag> cleanupPendingFlagProvider{
    "cleanupPendingFlag", [](core::Ref&) -> std::shared_ptr<CleanupPendingFlag> {
        return std::make_shared<InMemoryCleanupPendingFlag>();
    }};

}  // namespace orbelin::auth
