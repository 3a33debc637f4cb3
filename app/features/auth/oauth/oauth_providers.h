#pragma once

#include "core/runtime/provider.h"
#include "features/auth/oauth/apple_desktop_sign_in.h"
#include "features/auth/oauth/external_browser.h"
#include "features/auth/oauth/google_desktop_sign_in.h"

#include <functional>
#include <memory>

namespace orbelin::auth {

// The system browser; tests override it with a fake.
extern const core::Provider<ExternalBrowserLauncher> externalBrowserProvider;

// Build settings, plus the development CA of the API endpoint for the code exchange.
extern const core::Provider<GoogleDesktopSignInConfig> googleDesktopSignInConfigProvider;
extern const core::Provider<AppleDesktopSignInConfig> appleDesktopSignInConfigProvider;

// One of each per container, created on first read.
extern const core::Provider<GoogleDesktopSignIn> googleDesktopSignInProvider;
extern const core::Provider<AppleDesktopSignIn> appleDesktopSignInProvider;

// Factories of the desktop overrides of googleSignInCancelProvider and
// appleSignInCancelProvider: the cancel of the container's browser sign-in.
std::shared_ptr<std::function<void()>> makeGoogleSignInCancel(core::Ref& ref);
std::shared_ptr<std::function<void()>> makeAppleSignInCancel(core::Ref& ref);

}  // namespace orbelin::auth
