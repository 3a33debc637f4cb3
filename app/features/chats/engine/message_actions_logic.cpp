/*
 * Computes the values behind the message actions without touching the store or the network. Inputs
 * are left unchanged and a new value is returned, so a caller can keep the old state for a
 * rollback beside the optimistic one. The comparison functions then tell whether a message still
 * holds that optimistic state.
 */
#include "features/chats/engine/message_actions_logic.h"

#include <algorithm>

namespace orbelin::chats {

std::vector<ReactionCount> applyMyReaction(const std::vector<ReactionCount>& reactions,
                                           const std::optional<QString>& newEmoji) {
    std::vector<ReactionCount> out;
    out.reserve(reactions.size() + 1);
    bool found = false;
    for (const ReactionCount& r : reactions) {
        const bool isNew = newEmoji && r.emoji == *newEmoji;
        found = found || isNew;
        if (r.me && !isNew) {
            if (r.count > 1) {
                out.push_back({r.emoji, r.count - 1, false});
            }
            continue;
        }
        if (isNew && !r.me) {
            out.push_back({r.emoji, r.count + 1, true});
            continue;
        }
        out.push_back(r);
    }
    if (newEmoji && !found) {
        out.push_back({*newEmoji, 1, true});
    }
    return out;
}

std::optional<QString> myReaction(const std::vector<ReactionCount>& reactions) {
    for (const ReactionCount& r : reactions) {
        if (r.me) {
            return r.emoji;
        }
    }
    return std::nullopt;
}

// The order of the entries counts as well, which works because applyMyReaction keeps the order of
// its input.
bool sameReactions(const std::vector<ReactionCount>& a, const std::vector<ReactionCount>& b) {
    return a == b;
}

PollResults withMyVote(const PollResults& results, const std::vector<int>& choices,
                       qsizetype optionCount) {
    // Sorted without repeats, so that no option is counted twice and equal votes compare equal.
    std::vector<qint64> mine(choices.begin(), choices.end());
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    PollResults out;
    // One count per option, even when the stored results have fewer or none; missing ones start at
    // 0.
    out.counts.assign(static_cast<size_t>(std::max<qsizetype>(optionCount, 0)), 0);
    for (size_t i = 0; i < out.counts.size() && i < results.counts.size(); ++i) {
        out.counts[i] = results.counts[i];
    }
    // My old choices are taken out before the new ones are added. An index out of range is skipped
    // and a count does not fall below 0.
    for (const qint64 old : results.mine) {
        if (old >= 0 && old < optionCount && out.counts[static_cast<size_t>(old)] > 0) {
            --out.counts[static_cast<size_t>(old)];
        }
    }
    for (const qint64 chosen : mine) {
        if (chosen >= 0 && chosen < optionCount) {
            ++out.counts[static_cast<size_t>(chosen)];
        }
    }
    const bool before = !results.mine.empty();
    const bool after = !mine.empty();
    // The total counts voters, not choices: a first vote adds 1, a withdrawn one takes 1 off, and
    // changing from {1} to {0, 2} leaves it as it is.
    out.total = results.total + (after && !before ? 1 : 0) - (before && !after ? 1 : 0);
    out.total = std::max<qint64>(out.total, 0);
    out.mine = std::move(mine);
    out.closed = results.closed;
    return out;
}

bool sameResults(const PollResults& a, const PollResults& b) {
    return a.total == b.total && a.closed == b.closed && a.counts == b.counts && a.mine == b.mine;
}

PollResults closedResults(PollResults results) {
    results.closed = true;
    return results;
}

bool isForwardable(const ChatMessage& message) {
    return message.id && message.status == MessageStatus::sent && !message.deleted &&
           message.kind != MessageKind::system;
}

ChatMessage withMedia(const ChatMessage& message, const std::vector<MediaItem>& fresh) {
    ChatMessage out = message;
    for (MediaItem& item : out.media) {
        const auto it = std::find_if(fresh.begin(), fresh.end(),
                                     [&](const MediaItem& f) { return f.id == item.id; });
        // An item without a fresh counterpart stays as it was.
        if (it != fresh.end()) {
            item = *it;
        }
    }
    return out;
}

int countPinnedRooms(const std::vector<ChatRoom>& rooms, qint64 roomId) {
    return static_cast<int>(std::count_if(rooms.begin(), rooms.end(), [&](const ChatRoom& r) {
        return r.pinnedAt && !r.isNonMember() && r.id != roomId;
    }));
}

}  // namespace orbelin::chats
