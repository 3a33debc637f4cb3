#pragma once

#include "features/chats/data/codec/attachment_paths.h"
#include "features/chats/data/codec/row.h"
#include "features/chats/data/records/media.h"
#include "features/chats/data/records/message_parts.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

// Column forms of the messages table, for the store's single-column reads and updates.
// Encoders give NULL for an empty list or an absent value; those of the server row take the
// text form to give. Decoders of JSON columns throw
// RowFormatError when the column is not a text holding the required JSON.
namespace orbelin::chats {

RowValue mediaItemsColumn(const std::vector<MediaItem>& media, TextForm form = TextForm::qt);
std::vector<MediaItem> mediaItemsFromColumn(const RowValue& value);

// Unsent attachments, paths relative to the outbox folder where they lie inside it.
RowValue uploadsColumn(const std::vector<PendingUpload>& uploads, const AttachmentPaths& paths);
std::vector<PendingUpload> uploadsFromColumn(const RowValue& value, const AttachmentPaths& paths);
core::Json pendingUploadToJson(const PendingUpload& upload, const AttachmentPaths& paths);
PendingUpload pendingUploadFromJson(const core::Json& object, const AttachmentPaths& paths);

RowValue mentionsColumn(const std::vector<qint64>& mentions, TextForm form = TextForm::qt);
std::vector<qint64> mentionsFromColumn(const RowValue& value);
RowValue reactionsColumn(const std::vector<ReactionCount>& reactions, TextForm form = TextForm::qt);
std::vector<ReactionCount> reactionsFromColumn(const RowValue& value);

RowValue replyToColumn(const std::optional<ReplyPreview>& reply, TextForm form = TextForm::qt);
std::optional<ReplyPreview> replyToFromColumn(const RowValue& value);
RowValue systemColumn(const std::optional<SystemEvent>& system, TextForm form = TextForm::qt);
std::optional<SystemEvent> systemFromColumn(const RowValue& value);
RowValue pendingEditColumn(const std::optional<PendingEdit>& edit);
std::optional<PendingEdit> pendingEditFromColumn(const RowValue& value);
RowValue pollResultsColumn(const std::optional<PollResults>& results, TextForm form = TextForm::qt);
std::optional<PollResults> pollResultsFromColumn(const RowValue& value);
RowValue threadColumn(const std::optional<ThreadInfo>& thread, TextForm form = TextForm::qt);
std::optional<ThreadInfo> threadFromColumn(const RowValue& value);
RowValue stickerColumn(const std::optional<StickerRef>& sticker, TextForm form = TextForm::qt);
std::optional<StickerRef> stickerFromColumn(const RowValue& value);  // soft, as in JSON

// {"roomId","messageId","media" only when `media` is not empty}; NULL without a source.
RowValue forwardOfColumn(const std::optional<MessageRef>& source,
                         const std::vector<MediaItem>& media);
struct ForwardSource {
    MessageRef source;
    std::vector<MediaItem> media;
};
std::optional<ForwardSource> forwardOfFromColumn(const RowValue& value);

// The extra column: {"preview" (full form),"poll","contact","location"}, each when set.
struct ExtraColumn {
    std::optional<LinkPreview> preview;
    std::optional<Poll> poll;
    std::optional<SharedContact> contact;
    std::optional<SharedLocation> location;
};
RowValue extraColumn(const std::optional<LinkPreview>& preview, const std::optional<Poll>& poll,
                     const std::optional<SharedContact>& contact,
                     const std::optional<SharedLocation>& location, TextForm form = TextForm::qt);
// Soft: NULL, broken JSON or a non-object gives an empty result; unreadable parts give none.
ExtraColumn parseExtraColumn(const RowValue& value);

// The server row's encoders above, writing into `slot`'s own storage where it already holds
// UTF-8 (the same text as toJson() dumped): reply_to, system, poll_results, thread and
// sticker take one record, media, mentions and reactions a list.
template <typename T>
void putObjectColumn(RowValue& slot, const std::optional<T>& value, TextForm form);
template <typename T>
void putListColumn(RowValue& slot, const std::vector<T>& items, TextForm form);
void putExtraColumn(RowValue& slot, const std::optional<LinkPreview>& preview,
                    const std::optional<Poll>& poll, const std::optional<SharedContact>& contact,
                    const std::optional<SharedLocation>& location, TextForm form);

// Text starts of stored JSON, for the store's LIKE prefix matches (JSON-escaped ids):
// {"id":"<id>",   {"clientId":"<id>"   {"roomId":<room>,"messageId":"<id>"
QString replyQuotePrefix(const QString& messageId);
QString pendingEditPrefix(const QString& editClientId);
QString forwardSourcePrefix(const MessageRef& source);

}  // namespace orbelin::chats
