#pragma once

#include "core/runtime/state_provider.h"
#include "features/calls/records/live_group_call.h"
#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

#include <map>
#include <optional>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

using calls::LiveGroupCall;

// The live group calls by room id. Only the group calls service writes it; until that
// service runs it stays empty and no row shows a call.
using LiveGroupCalls = std::map<qint64, LiveGroupCall>;

inline const core::StateProvider<LiveGroupCalls> liveGroupCallsProvider{"liveGroupCalls",
                                                                        [](core::Ref&) {
                                                                            return LiveGroupCalls{};
                                                                        }};

// The room's live call; none for a direct chat, a room without one, or a group or channel
// the user is no longer a member of.
std::optional<LiveGroupCall> liveGroupCallOf(const LiveGroupCalls& calls, const ChatRoom& room);

// What assistive tools read for a row's live call badge.
QString liveCallLabel(const core::AppLocalizations& texts);

}  // namespace orbelin::chats
