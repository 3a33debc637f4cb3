#pragma once

#include "core/api/api_providers.h"
#include "core/api/session_kind.h"
#include "core/base/app_platform.h"
#include "core/runtime/provider.h"
#include "features/auth/account_cache.h"
#include "features/auth/auth_repository.h"
#include "features/auth/cleanup_pending_flag.h"
#include "features/auth/device_identity.h"
#include "features/auth/identity/identity_toolkit_client.h"
#include "features/auth/session_store.h"

#include <functional>
#include <vector>

namespace orbelin::auth {

// The session kind of this installation, derived from the build target.
extern const core::Provider<core::SessionKind> deviceKindProvider;
core::SessionKind sessionKindFor(core::AppPlatform platform);

extern const core::Provider<SessionStore> sessionStoreProvider;
extern const core::Provider<DeviceIdentity> deviceIdentityProvider;

// The API client's token store (the session store) and device source (the device
// identity) for core/api's providers; every container that reads the API client adds them.
std::vector<core::Override> apiAccountOverrides();

// The cached account; the start-up installs the store over the preferences.
extern const core::Provider<CachedAccountStore> cachedAccountStoreProvider;
extern const core::Provider<CleanupPendingFlag> cleanupPendingFlagProvider;

// Where the identity provider is; development runs also trust the API's extra CAs there.
extern const core::Provider<IdentityToolkitConfig> identityToolkitConfigProvider;

// The sign-in repository. The default needs the mobile identity kit, which this build lacks;
// the desktop start-up builds it over the API client.
extern const core::Provider<AuthRepository> authRepositoryProvider;
std::shared_ptr<AuthRepository> makeDesktopAuthRepository(core::Ref& ref);

inline const core::Provider<bool> googleSignInAvailableProvider{
    "googleSignInAvailable", [](core::Ref&) {
        return std::make_shared<bool>(true);
    }};
inline const core::Provider<bool> appleSignInAvailableProvider{
    "appleSignInAvailable", [](core::Ref&) {
        return std::make_shared<bool>(false);
    }};

// The cancel action of a running browser sign-in; none unless a desktop sign-in exists.
using SignInCancel = std::function<void()>;
inline const core::Provider<SignInCancel> googleSignInCancelProvider{
    "googleSignInCancel", [](core::Ref&) {
        return std::shared_ptr<SignInCancel>();
    }};
inline const core::Provider<SignInCancel> appleSignInCancelProvider{
    "appleSignInCancel", [](core::Ref&) {
        return std::shared_ptr<SignInCancel>();
    }};

}  // namespace orbelin::auth
