/*
 * Supplies the starting values of two pieces of notification state: the switches come from the
 * stored preferences, while the missed-call read marks begin empty.
 */
#include "platform/adapters/notification_state.h"

#include "core/files/preferences.h"
#include "platform/platform_providers.h"

namespace orbelin::platform {

NotificationSwitches NotificationSwitches::read(const core::Preferences& preferences) {
    NotificationSwitches switches;
    // Each key falls back on its own, so a stored false for messages still leaves the other two
    // switches on when their keys are absent.
    switches.messages = preferences.getBool(QLatin1String(kMessagesKey)).value_or(true);
    switches.friendRequests = preferences.getBool(QLatin1String(kFriendRequestsKey)).value_or(true);
    switches.missedCalls = preferences.getBool(QLatin1String(kMissedCallsKey)).value_or(true);
    return switches;
}

const core::StateProvider<NotificationSwitches> notificationSwitchesProvider{
    "notificationSwitches", [](core::Ref& ref) {
        return NotificationSwitches::read(*ref.read(core::sharedPreferencesProvider));
    }};

// The stored read marks are read by the notifications list that owns them.
const core::StateProvider<MissedCallsReadState> missedCallsReadProvider{
    "missedCallsRead", [](core::Ref&) {
        // No call ids and no allReadAt: until the marks are filled in, no call counts as read.
        return MissedCallsReadState{};
    }};

}  // namespace orbelin::platform
