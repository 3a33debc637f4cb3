#pragma once

#include "core/base/timestamp.h"
#include "core/runtime/state_provider.h"

#include <vector>

namespace orbelin::chats {
struct ChatRoom;
}

namespace orbelin::frame {

// The chats tab's unread badge over the chat engine's room list: archived and muted rooms
// count nothing; others their unread messages, or 1 when only marked unread.
int chatsBadgeCount(const std::vector<chats::ChatRoom>& rooms, core::Timestamp now);

// The counts the home shell's bars show. The chat engine and the notifications list set
// them as their lists change; without them both stay 0.
struct HomeBadgeCounts {
    int chats = 0;
    int activity = 0;  // the side bar's Notifications entry

    friend bool operator==(const HomeBadgeCounts&, const HomeBadgeCounts&) = default;
};

extern const core::StateProvider<HomeBadgeCounts> homeBadgeCountsProvider;

}  // namespace orbelin::frame
