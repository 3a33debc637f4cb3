#include "features/chats/data/records/chat_room.h"

namespace orbelin::chats {

bool ChatRoom::isMuted(core::Timestamp now) const {
    if (!mutedUntil) {
        return false;
    }
    if (*mutedUntil == QLatin1String("forever")) {
        return true;
    }
    const std::optional<core::Timestamp> until = core::Timestamp::parseIso(*mutedUntil);
    return until && *until > now;
}

}  // namespace orbelin::chats
