/*
 * Computes thread summaries from the values passed in: mergedThread joins a received summary with
 * what is known locally, and replyAddedTo derives one from the old summary and a reply.
 */
#include "features/chats/engine/thread_summary.h"

#include <algorithm>

namespace orbelin::chats {

ThreadInfo mergedThread(const std::optional<ThreadInfo>& old, const ThreadInfo& incoming,
                        bool following, qint64 unread) {
    ThreadInfo merged = incoming;
    if (!merged.changedAt && old) {
        merged.changedAt = old->changedAt;
    }
    merged.following = following;
    // The upper bound is raised to 0 first, as std::clamp needs low <= high. Unread 7 with 4
    // replies gives 4.
    merged.unread = std::clamp<qint64>(unread, 0, std::max<qint64>(0, merged.replies));
    return merged;
}

ThreadInfo replyAddedTo(const std::optional<ThreadInfo>& old, const ChatMessage& reply,
                        qint64 added) {
    ThreadInfo summary;
    summary.replies = (old ? old->replies : 0) + added;
    summary.lastReplyAt = reply.createdAt;
    summary.participants.push_back(reply.senderId);
    if (old) {
        for (const qint64 id : old->participants) {
            if (summary.participants.size() >= 3) {
                break;
            }
            if (id != reply.senderId) {
                summary.participants.push_back(id);
            }
        }
    }
    return summary;
}

}  // namespace orbelin::chats
