#pragma once

#include "core/base/timestamp.h"
#include "features/calls/records/call_record.h"
#include "features/chats/data/records/chat_room.h"
#include "platform/adapters/notification_state.h"

#include <QtCore/QString>

#include <optional>
#include <variant>
#include <vector>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// One row of the direct call history.
struct DirectCallLogEntry {
    calls::CallRecord call;
    calls::CallDirection direction = calls::CallDirection::incoming;
    calls::CallPeer peer;

    // Incoming and ended missed, cancelled or busy.
    bool isMissed() const;
};

// One row of the group call history.
struct GroupCallLogEntry {
    calls::CallKind kind = calls::CallKind::voice;
    std::optional<core::Timestamp> answeredAt;
    qint64 durationS = 0;
    qint64 people = 0;
    calls::CallDirection direction = calls::CallDirection::incoming;
    bool missed = false;
};

using CallLogEntry = std::variant<DirectCallLogEntry, GroupCallLogEntry>;

// The one-line text of a call history row.
QString callSummaryText(const core::AppLocalizations& texts, const CallLogEntry& entry);

enum class AppNotificationKind { unreadChats, missedCall, friendRequests };

struct ActivityItem {
    AppNotificationKind kind = AppNotificationKind::unreadChats;
    QString title;
    QString subtitle;
    qint64 count = 0;
    std::optional<qint64> roomId;
    std::optional<core::Timestamp> time;
    std::optional<DirectCallLogEntry> call;
};

// What the activity items are made of besides the rooms.
struct ActivitySources {
    int friendRequests = 0;                       // pending incoming requests
    std::vector<DirectCallLogEntry> missedCalls;  // incoming missed, history order
    platform::MissedCallsReadState readState;
    platform::NotificationSwitches switches;
};

inline constexpr std::chrono::hours kMissedCallWindow{7 * 24};

bool isUnseenMissedCall(const platform::MissedCallsReadState& state,
                        const DirectCallLogEntry& entry, core::Timestamp now);

// Unread chats (not muted, not archived) merged by time with the unseen missed calls, then
// one friend-requests item. `rooms` is none without an engine. Its length is the bell's
// count.
// The length of buildActivityItems without making its texts (the bell and side bar counts).
int countActivityItems(const ActivitySources& sources, const std::vector<ChatRoom>* rooms,
                       core::Timestamp now);

std::vector<ActivityItem> buildActivityItems(const ActivitySources& sources,
                                             const core::AppLocalizations& texts,
                                             const std::vector<ChatRoom>* rooms, qint64 myUserId,
                                             core::Timestamp now);

}  // namespace orbelin::chats
