/*
 * Connects the auth feature to the app's registry. Screens are registered under string keys with
 * builders that create the widget when called, and the device notice overlay is registered as a
 * wrapper that receives the page as its child. A listener on the sign-out cleanup is handed over
 * as well, so that it runs independently of which screen is open.
 */
#include "features/auth/widgets/auth_registration.h"

#include "features/auth/cleanup/sign_out_cleanup.h"
#include "features/auth/widgets/auth_form_screens.h"
#include "features/auth/widgets/device_notice_overlay.h"
#include "features/auth/widgets/legal_notice.h"
#include "features/auth/widgets/plain_auth_screens.h"
#include "features/auth/widgets/sign_in_screen.h"
#include "ui/widgets/app_registry.h"

namespace orbelin::auth {

namespace {

// Serves the screens whose constructor takes the container and the navigator. The widget is
// created without a parent, so whoever calls the builder has to take ownership of it.
template <typename Screen>
ui::ScreenBuilder authScreen() {
    return [](const ui::ScreenContext& context) -> QWidget* {
        return new Screen(context.container, context.navigator);
    };
}

}  // namespace

void registerAuth(ui::AppRegistry& registry) {
    registry.addScreen(QStringLiteral("SplashScreen"),
                       [](const ui::ScreenContext&) -> QWidget* { return new SplashScreen; });
    registry.addScreen(QStringLiteral("SignInScreen"), authScreen<SignInScreen>());
    registry.addScreen(QStringLiteral("SignUpScreen"), authScreen<SignUpScreen>());
    registry.addScreen(QStringLiteral("ResetPasswordScreen"), authScreen<ResetPasswordScreen>());
    registry.addScreen(QStringLiteral("VerifyEmailScreen"), authScreen<VerifyEmailScreen>());
    registry.addScreen(QStringLiteral("ProfileNameScreen"), authScreen<ProfileNameScreen>());
    registry.addScreen(QStringLiteral("RestoreFailedScreen"), authScreen<RestoreFailedScreen>());
    registry.addScreen(QStringLiteral("LinkedAccountScreen"), authScreen<LinkedAccountScreen>());
    // The root view owns the container, so the overlay may hold it by reference.
    core::ServiceContainer& container = registry.container();
    registry.addOverlay(
        [&container](QWidget* child, ui::Navigator& navigator, core::Ref&) -> QWidget* {
            return new DeviceNoticeOverlay(container, navigator, child);
        });
    // The callback is empty because the values do not matter here; the subscription itself is what
    // keeps the cleanup running.
    registry.keepAlive([](core::Ref& ref) { ref.listen(signOutCleanupProvider, {}); });
}

}  // namespace orbelin::auth
