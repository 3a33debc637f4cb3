#pragma once

#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::chats {

// The reaction list after my reaction became `newEmoji` (none: withdrawn).
std::vector<ReactionCount> applyMyReaction(const std::vector<ReactionCount>& reactions,
                                           const std::optional<QString>& newEmoji);
std::optional<QString> myReaction(const std::vector<ReactionCount>& reactions);
bool sameReactions(const std::vector<ReactionCount>& a, const std::vector<ReactionCount>& b);

// The results after my choices became `choices` in a poll of `optionCount` options.
PollResults withMyVote(const PollResults& results, const std::vector<int>& choices,
                       qsizetype optionCount);
bool sameResults(const PollResults& a, const PollResults& b);
PollResults closedResults(PollResults results);

// A sent, live, non-system message with a server id.
bool isForwardable(const ChatMessage& message);
// The message with each media item replaced by the fresh item of the same id.
ChatMessage withMedia(const ChatMessage& message, const std::vector<MediaItem>& fresh);

// Pinned rooms of the list other than `roomId`, leaving out groups and channels I left.
int countPinnedRooms(const std::vector<ChatRoom>& rooms, qint64 roomId);

}  // namespace orbelin::chats
