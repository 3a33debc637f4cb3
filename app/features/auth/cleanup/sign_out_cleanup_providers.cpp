/*
 * Wires the sign-out cleanup to the app's services. The provider reads each service, wraps it in a
 * step that returns the service's own task, and builds the SignOutCleanup from these steps, the
 * flag, the gate and the controller. Resetting the notification state takes several writes, so it
 * has a coroutine of its own.
 */
#include "core/runtime/keep_alive.h"
#include "features/auth/auth_providers.h"
#include "features/auth/cleanup/sign_out_cleanup.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/controller/sign_out_cleanup_gate.h"
#include "media/media_providers.h"
#include "platform/adapters/app_icon_badge.h"
#include "platform/adapters/notification_state.h"
#include "platform/adapters/video_tools_cache.h"
#include "platform/platform_providers.h"

namespace orbelin::auth {

namespace {

// The shared pointers are taken by value: the coroutine's frame then owns the services across
// every co_await, even if the cleanup that started it is gone.
QCoro::Task<void> resetNotificationState(
    std::shared_ptr<core::Preferences> preferences,
    std::shared_ptr<platform::NotificationSwitchesNotifier> switches,
    std::shared_ptr<platform::MissedCallsReadNotifier> missedCalls) {
    using platform::MissedCallsReadState;
    using platform::NotificationSwitches;
    const QStringList switchKeys{QLatin1String(NotificationSwitches::kMessagesKey),
                                 QLatin1String(NotificationSwitches::kFriendRequestsKey),
                                 QLatin1String(NotificationSwitches::kMissedCallsKey)};
    for (const QString& key : switchKeys) {
        co_await preferences->remove(key);
    }
    // Removing the keys covers the stored values; default-constructed states replace the live
    // ones, so the running app does not go on with the previous user's values.
    switches->setState(NotificationSwitches{});
    missedCalls->setState(MissedCallsReadState{});
    const QStringList readKeys{QLatin1String(MissedCallsReadState::kReadKey),
                               QLatin1String(MissedCallsReadState::kAllReadAtKey)};
    for (const QString& key : readKeys) {
        co_await preferences->remove(key);
    }
}

}  // namespace

const core::Provider<SignOutCleanup> signOutCleanupProvider{
    "signOutCleanup", [](core::Ref& ref) {
        auto mediaCache = ref.read(media::mediaCacheProvider);
        auto push = ref.read(platform::pushPlatformProvider);
        auto badge = ref.read(platform::appIconBadgeProvider);
        auto switches = ref.read(platform::notificationSwitchesProvider);
        auto missedCalls = ref.read(platform::missedCallsReadProvider);
        auto preferences = ref.read(core::sharedPreferencesProvider);
        auto postVideos = ref.read(platform::postVideosDirProvider);
        auto pickedFiles = ref.read(platform::pickedFilesDirsProvider);
        auto videoTools = ref.read(platform::clearVideoToolsCacheProvider);
        auto flag = ref.read(cleanupPendingFlagProvider);
        auto gate = ref.read(signOutCleanupGateProvider);
        auto controller = ref.read(authControllerProvider);

        SignOutCleanupSteps steps;
        // The service handles are captured by value, so the copy of the steps that run() makes
        // holds them until its last step is done.
        steps.clearMediaCache = [mediaCache] {
            return mediaCache->empty();
        };
        steps.clearNotifications = [push] {
            return push->clearNotifications();
        };
        steps.clearBadge = [badge] {
            return badge->clear();
        };
        steps.resetNotificationSwitches = [preferences, switches, missedCalls] {
            return resetNotificationState(preferences, switches, missedCalls);
        };
        // Copies the directory function, not its result; the path is worked out when the step
        // runs.
        steps.postVideosDir = *postVideos;
        steps.pickedFilesDirs = *pickedFiles;
        steps.clearVideoToolsCache = *videoTools;
        // SignOutCleanup holds plain references to these three, so their owners are handed over to
        // live as long as it does. The other services are held by the steps.
        return core::keepingAlive(
            std::make_unique<SignOutCleanup>(std::move(steps), *flag, *gate, *controller), flag,
            gate, controller);
    }};

}  // namespace orbelin::auth
