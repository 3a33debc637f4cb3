#pragma once

#include "core/base/timestamp.h"
#include "core/runtime/state_provider.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace orbelin::core {
class Preferences;
}

namespace orbelin::platform {

// Which kinds of notifications the user wants; all on by default.
struct NotificationSwitches {
    static constexpr const char* kMessagesKey = "settings.notifications.messages";
    static constexpr const char* kFriendRequestsKey = "settings.notifications.friendRequests";
    static constexpr const char* kMissedCallsKey = "settings.notifications.missedCalls";

    bool messages = true;
    bool friendRequests = true;
    bool missedCalls = true;

    // The stored switches; an absent or non-bool value is on.
    static NotificationSwitches read(const core::Preferences& preferences);

    friend bool operator==(const NotificationSwitches&, const NotificationSwitches&) = default;
};

// Which missed calls the user has seen in the notifications list.
struct MissedCallsReadState {
    static constexpr const char* kReadKey = "notifications.missedCalls.read";
    static constexpr const char* kAllReadAtKey = "notifications.missedCalls.allReadAt";

    QSet<QString> readCallIds;
    std::optional<core::Timestamp> allReadAt;

    friend bool operator==(const MissedCallsReadState&, const MissedCallsReadState&) = default;
};

using NotificationSwitchesNotifier = core::StateHolder<NotificationSwitches>;
using MissedCallsReadNotifier = core::StateHolder<MissedCallsReadState>;

extern const core::StateProvider<NotificationSwitches> notificationSwitchesProvider;
extern const core::StateProvider<MissedCallsReadState> missedCallsReadProvider;

}  // namespace orbelin::platform
