#include "frame/shell/home_badges.h"

#include "features/chats/data/records/chat_room.h"

#include <algorithm>
#include <limits>

namespace orbelin::frame {

int chatsBadgeCount(const std::vector<chats::ChatRoom>& rooms, core::Timestamp now) {
    qint64 total = 0;
    for (const chats::ChatRoom& room : rooms) {
        if (room.archivedAt || room.isMuted(now)) {
            continue;
        }
        if (room.lastSeq > room.myLastReadSeq) {
            total += room.lastSeq - room.myLastReadSeq;
        } else if (room.markedUnread) {
            total += 1;
        }
    }
    return static_cast<int>(std::min<qint64>(total, std::numeric_limits<int>::max()));
}

const core::StateProvider<HomeBadgeCounts> homeBadgeCountsProvider{"homeBadgeCounts",
                                                                   [](core::Ref&) {
                                                                       return HomeBadgeCounts{};
                                                                   }};

}  // namespace orbelin::frame
