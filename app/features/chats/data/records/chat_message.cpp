/*
 * Builds changed copies of a message and the short forms used for quotes and room lists. Both
 * previews cut media down to kind and name, so they carry no expiring links. Each one needs a
 * value that an unsent message lacks and throws std::logic_error without it.
 */
#include "features/chats/data/records/chat_message.h"

#include <stdexcept>

namespace orbelin::chats {

namespace {

std::vector<MediaSummary> summariesOf(const std::vector<MediaItem>& media) {
    std::vector<MediaSummary> out;
    out.reserve(media.size());
    for (const MediaItem& item : media) {
        out.push_back(MediaSummary::of(item));
    }
    return out;
}

}  // namespace

// An absent argument keeps the old value, so this cannot clear the text or the edit time, while an
// empty vector does clear mentions or media.
ChatMessage ChatMessage::copyWith(std::optional<QString> newText,
                                  std::optional<std::vector<qint64>> newMentions,
                                  std::optional<std::vector<MediaItem>> newMedia,
                                  std::optional<core::Timestamp> newEditedAt) const {
    ChatMessage out = *this;
    if (newText) {
        out.text = std::move(newText);
    }
    if (newMentions) {
        out.mentions = std::move(*newMentions);
    }
    if (newMedia) {
        out.media = std::move(*newMedia);
    }
    if (newEditedAt) {
        out.editedAt = newEditedAt;
    }
    return out;
}

ReplyPreview ChatMessage::toReplyPreview() const {
    if (!id) {
        throw std::logic_error("reply preview of an unsent message");
    }
    // The values follow the field order of ReplyPreview, so reordering its members changes what
    // lands where.
    return {*id, senderId, text, summariesOf(media), deleted};
}

LastMessagePreview ChatMessage::toLastMessagePreview() const {
    if (!seq) {
        throw std::logic_error("list preview of an unsent message");
    }
    return {*seq, senderId, kind, system, text, summariesOf(media), deleted, createdAt};
}

std::optional<PollResults> ChatMessage::pollResultsOrEmpty() const {
    if (!poll) {
        return std::nullopt;
    }
    // Stored results are returned without comparing their counts to the options.
    if (pollResults) {
        return pollResults;
    }
    return PollResults::empty(poll->options.size());
}

}  // namespace orbelin::chats
