#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "features/chats/data/codec/row.h"
#include "features/chats/data/records/enums.h"
#include "features/chats/data/records/media.h"
#include "features/chats/data/records/message_parts.h"
#include "features/chats/data/records/room_parts.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::chats {

class AttachmentPaths;

// One message of a room, as kept in memory and in the store. A value: changes build a new
// record. A sent message has `id` and `seq`; a pending or failed one has neither.
struct ChatMessage {
    std::optional<QString> id;  // server id; none while unsent
    qint64 roomId = 0;
    std::optional<qint64> seq;  // none while unsent
    qint64 senderId = 0;
    QString clientId;  // UUID v4 of the sending client, unique across the store
    MessageKind kind = MessageKind::text;
    std::optional<SystemEvent> system;
    std::optional<QString> text;
    std::optional<ReplyPreview> replyTo;
    std::vector<qint64> mentions;
    bool mentionAll = false;
    std::vector<MediaItem> media;        // for an unsent forward: the source's media
    std::vector<PendingUpload> uploads;  // unsent messages only
    bool deleted = false;
    bool forwarded = false;
    std::optional<MessageRef> forwardOf;  // unsent forwards only
    core::Timestamp createdAt;
    MessageStatus status = MessageStatus::sent;
    std::optional<core::Timestamp> editedAt;
    std::vector<ReactionCount> reactions;
    std::optional<PendingEdit> pendingEdit;
    std::optional<LinkPreview> preview;
    std::optional<Poll> poll;
    std::optional<PollResults> pollResults;
    std::optional<SharedContact> contact;
    std::optional<SharedLocation> location;
    std::optional<core::Timestamp> expiresAt;  // server JSON only; the store keeps expiry apart
    std::optional<QString> threadRootId;       // set on thread replies
    std::optional<ThreadInfo> thread;          // set on thread roots
    std::optional<StickerRef> sticker;

    // Server JSON of a message of `roomId`; throws core::JsonTypeError on a required key.
    static ChatMessage fromJson(const core::Json& object, qint64 roomId);

    // A messages row; throws RowFormatError when a column does not hold its form.
    static ChatMessage fromRow(const Row& row, const AttachmentPaths& paths);
    // Row of a server message: content columns NULL (mention_all 0) when deleted. Its text
    // in `form`: UTF-8 for the rows the store writes as they are.
    RowFields toServerRow(TextForm form = TextForm::qt) const;
    // The same into `row`, reusing its storage (the rows of a page, one after another).
    void toServerRow(RowFields& row, TextForm form) const;
    // Row of an unsent message (status "pending").
    RowFields toOutgoingRow(const AttachmentPaths& paths) const;

    // Each given value replaces the old one.
    ChatMessage copyWith(std::optional<QString> newText = std::nullopt,
                         std::optional<std::vector<qint64>> newMentions = std::nullopt,
                         std::optional<std::vector<MediaItem>> newMedia = std::nullopt,
                         std::optional<core::Timestamp> newEditedAt = std::nullopt) const;
    // Only for a message with a server id.
    ReplyPreview toReplyPreview() const;
    // Only for a message with a sequence number.
    LastMessagePreview toLastMessagePreview() const;
    // None without a poll; else the results, or empty results sized to the options.
    std::optional<PollResults> pollResultsOrEmpty() const;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

}  // namespace orbelin::chats
