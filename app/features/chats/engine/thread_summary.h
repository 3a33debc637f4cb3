#pragma once

#include "features/chats/data/records/chat_message.h"

#include <optional>

namespace orbelin::chats {

// A root's summary after a reply: replies, last reply time and repliers from `incoming`,
// its change cursor (or the old one), `following`, and `unread` clamped to 0..replies.
ThreadInfo mergedThread(const std::optional<ThreadInfo>& old, const ThreadInfo& incoming,
                        bool following, qint64 unread);
// The summary the server did not send: the old one with `reply` counted `added` times
// (0 or 1), its sender first among at most 3 repliers.
ThreadInfo replyAddedTo(const std::optional<ThreadInfo>& old, const ChatMessage& reply,
                        qint64 added);

}  // namespace orbelin::chats
