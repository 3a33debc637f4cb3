/*
 * Looks up a room's live group call by room id and supplies the label for its badge.
 */
#include "features/chats/list/live_group_call.h"

#include "core/l10n/app_localizations.h"

namespace orbelin::chats {

std::optional<LiveGroupCall> liveGroupCallOf(const LiveGroupCalls& calls, const ChatRoom& room) {
    // Checked before the lookup, so an entry still in the map is not shown to someone who has
    // left.
    if (room.kind == ChatKind::direct || room.isNonMember()) {
        return std::nullopt;
    }
    const auto found = calls.find(room.id);
    if (found == calls.end()) {
        return std::nullopt;
    }
    return found->second;
}

QString liveCallLabel(const core::AppLocalizations& texts) {
    return core::pickText(texts, "Group call on now", "Групп дуудлага явагдаж байна");
}

}  // namespace orbelin::chats
