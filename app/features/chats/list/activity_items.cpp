/*
 * Turns unread chats, missed calls and friend requests into the activity list and its count, and
 * words the summary line of a logged call. The list and the count apply the same switches and the
 * same two filters, isActivityChat and isUnseenMissedCall, so a change to a rule has to reach
 * both. Nothing is fetched or stored here: the sources, the rooms and the current time are passed
 * in.
 */
#include "features/chats/list/activity_items.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/display/event_texts.h"
#include "features/chats/display/room_names.h"
#include "features/chats/list/room_preview.h"

#include <algorithm>

namespace orbelin::chats {

namespace {

using calls::CallEndReason;

QString directSummary(const core::AppLocalizations& texts, const DirectCallLogEntry& entry) {
    const bool video = entry.call.kind == calls::CallKind::video;
    CallOutcome outcome = CallOutcome::answered;
    if (!entry.call.answeredAt) {
        switch (entry.call.endReason.value_or(CallEndReason::hangup)) {
            case CallEndReason::missed:
                outcome = CallOutcome::noAnswer;
                break;
            case CallEndReason::cancelled:
                outcome = CallOutcome::cancelled;
                break;
            case CallEndReason::busy:
                outcome = CallOutcome::busy;
                break;
            case CallEndReason::declined:
                outcome = CallOutcome::declined;
                break;
            case CallEndReason::hangup:
            case CallEndReason::failed:
                break;
        }
        // Overrides the reason chosen above for incoming calls. A cancelled call reads as missed
        // for the person called, but stays cancelled for the caller; a declined one stays declined
        // on both sides.
        if (entry.isMissed()) {
            outcome = CallOutcome::missed;
        }
    }
    return callOutcomeText(texts, outcome, video, entry.call.durationS);
}

QString groupSummary(const core::AppLocalizations& texts, const GroupCallLogEntry& entry) {
    const bool incoming = entry.direction == calls::CallDirection::incoming;
    // Neither answered nor missed leaves declined for an incoming call. An outgoing one goes on to
    // the general text as unanswered.
    if (!entry.answeredAt && !entry.missed && incoming) {
        return core::pickText(texts, QStringLiteral("Declined group call"),
                              QStringLiteral("Татгалзсан групп дуудлага"));
    }
    return groupCallEventText(texts, entry.answeredAt && !entry.missed, entry.durationS, !incoming,
                              entry.people, entry.kind == calls::CallKind::video);
}

QString callerName(const core::AppLocalizations& texts, const calls::CallPeer& peer) {
    // A name of spaces alone counts as no name. Trimming serves the test only; the name is
    // returned as stored.
    if (peer.deleted || !peer.displayName || peer.displayName->trimmed().isEmpty()) {
        return core::pickText(texts, QStringLiteral("Deleted user"),
                              QStringLiteral("Устгагдсан хэрэглэгч"));
    }
    return *peer.displayName;
}

// An unread chat the activity lists: unread messages, not muted, not archived.
bool isActivityChat(const ChatRoom& room, core::Timestamp now) {
    return room.lastSeq > room.myLastReadSeq && !room.isMuted(now) && !room.archivedAt;
}

}  // namespace

// Looks at direction and end reason but not at answeredAt, so directSummary asks only for
// unanswered calls. A call without an end reason is not missed.
bool DirectCallLogEntry::isMissed() const {
    if (direction != calls::CallDirection::incoming || !call.endReason) {
        return false;
    }
    const CallEndReason reason = *call.endReason;
    return reason == CallEndReason::missed || reason == CallEndReason::cancelled ||
           reason == CallEndReason::busy;
}

QString callSummaryText(const core::AppLocalizations& texts, const CallLogEntry& entry) {
    if (const auto* direct = std::get_if<DirectCallLogEntry>(&entry)) {
        return directSummary(texts, *direct);
    }
    return groupSummary(texts, std::get<GroupCallLogEntry>(entry));
}

// Does not test whether the call was missed; the entries passed in have to be missed calls
// already. A call exactly kMissedCallWindow old still counts, and one created exactly at allReadAt
// counts as read.
bool isUnseenMissedCall(const platform::MissedCallsReadState& state,
                        const DirectCallLogEntry& entry, core::Timestamp now) {
    const std::optional<core::Timestamp>& created = entry.call.createdAt;
    if (!created || now - *created > kMissedCallWindow) {
        return false;
    }
    if (state.allReadAt && *created <= *state.allReadAt) {
        return false;
    }
    return !state.readCallIds.contains(entry.call.id);
}

// Counts rows, not messages: one chat with 12 unread messages, two unseen missed calls and 3
// friend requests give 1 + 2 + 1 = 4. Rooms may be null, in which case chats add nothing.
int countActivityItems(const ActivitySources& sources, const std::vector<ChatRoom>* rooms,
                       core::Timestamp now) {
    int count = 0;
    if (rooms && sources.switches.messages) {
        count += static_cast<int>(
            std::count_if(rooms->begin(), rooms->end(),
                          [now](const ChatRoom& room) { return isActivityChat(room, now); }));
    }
    if (sources.switches.missedCalls) {
        for (const DirectCallLogEntry& entry : sources.missedCalls) {
            count += isUnseenMissedCall(sources.readState, entry, now) ? 1 : 0;
        }
    }
    if (sources.switches.friendRequests && sources.friendRequests > 0) {
        ++count;
    }
    return count;
}

std::vector<ActivityItem> buildActivityItems(const ActivitySources& sources,
                                             const core::AppLocalizations& texts,
                                             const std::vector<ChatRoom>* rooms, qint64 myUserId,
                                             core::Timestamp now) {
    std::vector<ActivityItem> chatItems;
    if (rooms && sources.switches.messages) {
        for (const ChatRoom& room : *rooms) {
            if (!isActivityChat(room, now)) {
                continue;
            }
            ActivityItem item;
            item.kind = AppNotificationKind::unreadChats;
            item.title = roomTitle(texts, room);
            item.subtitle = roomPreviewText(texts, room, myUserId);
            item.count = room.unreadCount();
            item.roomId = room.id;
            // A room without a last message keeps an empty time, which the merge below allows for.
            if (room.lastMessage) {
                item.time = room.lastMessage->createdAt;
            }
            chatItems.push_back(std::move(item));
        }
    }
    std::vector<ActivityItem> callItems;
    if (sources.switches.missedCalls) {
        for (const DirectCallLogEntry& entry : sources.missedCalls) {
            if (!isUnseenMissedCall(sources.readState, entry, now)) {
                continue;
            }
            ActivityItem item;
            item.kind = AppNotificationKind::missedCall;
            item.title = callerName(texts, entry.peer);
            item.subtitle = callSummaryText(texts, entry);
            item.count = 1;
            item.roomId = entry.call.roomId;
            item.time = entry.call.createdAt;
            item.call = entry;
            callItems.push_back(std::move(item));
        }
    }
    // Merges the two lists without sorting them, so both have to arrive newest first. Chats at
    // 10:00 and 8:00 with a call at 9:00 come out as 10:00, 9:00, 8:00. At equal times the chat
    // goes first.
    std::vector<ActivityItem> merged;
    size_t nextCall = 0;
    for (ActivityItem& chat : chatItems) {
        if (chat.time) {
            // The call's time can be read without a test because isUnseenMissedCall drops calls
            // that have no creation time. A chat without a time skips this loop and keeps its
            // place among the chats.
            while (nextCall < callItems.size() && *callItems[nextCall].time > *chat.time) {
                merged.push_back(std::move(callItems[nextCall++]));
            }
        }
        merged.push_back(std::move(chat));
    }
    // Adds the calls no chat has drawn in: those not newer than any chat with a time, or all of
    // them when there are no chats.
    for (; nextCall < callItems.size(); ++nextCall) {
        merged.push_back(std::move(callItems[nextCall]));
    }
    // All requests share one row, placed last whatever the times above it.
    if (sources.switches.friendRequests && sources.friendRequests > 0) {
        const QString n = QString::number(sources.friendRequests);
        ActivityItem item;
        item.kind = AppNotificationKind::friendRequests;
        item.title = core::pickText(texts, QStringLiteral("Friend requests"),
                                    QStringLiteral("Найзын хүсэлтүүд"));
        item.subtitle = core::pickText(texts,
                                       sources.friendRequests == 1
                                           ? QStringLiteral("1 friend request")
                                           : QStringLiteral("%1 friend requests").arg(n),
                                       QStringLiteral("%1 найзын хүсэлт байна").arg(n));
        item.count = sources.friendRequests;
        merged.push_back(std::move(item));
    }
    return merged;
}

}  // namespace orbelin::chats
