/*
 * Builds the JSON frames that carry messages and edits to the server, and checks that a message
 * may be sent before it is queued. buildTextMessage runs the attachment rules and fills a pending
 * ChatMessage; the size checks are separate calls that throw MessageTooLong. Those checks
 * serialize what toSendFrame and toEditFrame return, so the measured frame and the sent one come
 * from the same code. Because media ids are not known until uploads finish, the send check uses
 * the estimate form. No state is kept between calls.
 */
#include "features/chats/engine/chat_outbox_frames.h"

#include "core/l10n/app_localizations.h"

#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <unordered_set>

namespace orbelin::chats {

using core::Json;

namespace {

// It has the 36 characters of a UUID written without braces, so the estimate counts a full id for
// an upload that has none yet.
const char* const kPlaceholderId = "00000000-0000-0000-0000-000000000000";

// Before an upload finishes, only the local thumbPath tells that a thumbnail id will follow, so
// the estimate goes by that path, while the real frame goes by the thumbId received.
Json mediaRefs(const ChatMessage& message, bool estimate) {
    Json list = Json::array();
    for (const PendingUpload& upload : message.uploads) {
        Json ref = Json::object();
        if (estimate) {
            ref["id"] = kPlaceholderId;
            if (upload.attachment.thumbPath) {
                ref["thumbId"] = kPlaceholderId;
            }
        } else {
            ref["id"] = core::json::fromQString(upload.mediaId.value_or(QString()));
            if (upload.thumbId) {
                ref["thumbId"] = core::json::fromQString(*upload.thumbId);
            }
        }
        list.push_back(std::move(ref));
    }
    return list;
}

// Called on all three ways out of toSendFrame, since forwards and stickers return early and would
// otherwise lose their thread.
void addThreadRoot(Json& frame, const ChatMessage& message) {
    if (message.threadRootId) {
        frame["threadRootId"] = core::json::fromQString(*message.threadRootId);
    }
}

}  // namespace

std::optional<QString> MessageTooLong::userText(const core::AppLocalizations& texts) const {
    return core::pickText(texts, QStringLiteral("Message is too long"),
                          QStringLiteral("Мессеж хэт урт байна"));
}

QString newClientId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// A surrogate pair counts once and an unpaired surrogate also counts as one: "a" followed by an
// emoji is 3 UTF-16 units but gives 2. The bound check before at(i + 1) keeps a trailing high
// surrogate from reading past the end.
qsizetype codePointCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

Json toSendFrame(const ChatMessage& message, bool estimate) {
    Json frame{{"type", "send"},
               {"clientId", core::json::fromQString(message.clientId)},
               {"roomId", message.roomId}};
    // A forward names only its source and thread; text, uploads, reply and mentions on the row are
    // not sent.
    if (message.forwardOf) {
        frame["forward"] =
            Json{{"roomId", message.forwardOf->roomId},
                 {"messageId", core::json::fromQString(message.forwardOf->messageId)}};
        addThreadRoot(frame, message);
        return frame;
    }
    const bool hasUploads = !message.uploads.empty();
    if (message.kind == MessageKind::sticker && message.sticker) {
        frame["sticker"] = message.sticker->toJson();
        if (message.replyTo) {
            frame["replyToId"] = core::json::fromQString(message.replyTo->id);
        }
        addThreadRoot(frame, message);
        return frame;
    }
    const bool special = message.kind == MessageKind::poll ||
                         message.kind == MessageKind::contact ||
                         message.kind == MessageKind::location;
    // Without uploads the text key is written in any case; with uploads it appears only when there
    // is a caption. Polls, contacts and locations carry their own object instead.
    if (!special && (!hasUploads || message.text)) {
        frame["text"] = core::json::fromQString(message.text);
    }
    if (hasUploads) {
        frame["media"] = mediaRefs(message, estimate);
    }
    if (message.replyTo) {
        frame["replyToId"] = core::json::fromQString(message.replyTo->id);
    }
    if (!message.mentions.empty()) {
        frame["mentions"] = core::json::fromIntList(message.mentions);
    }
    if (message.mentionAll) {
        frame["mentionAll"] = true;
    }
    if (message.preview) {
        frame["preview"] = message.preview->toJson();
    }
    if (message.kind == MessageKind::poll && message.poll) {
        frame["poll"] = message.poll->toJson();
    }
    if (message.kind == MessageKind::contact && message.contact) {
        // Only the user id goes out; the rest of the contact stays in the local row.
        frame["contact"] = Json{{"userId", message.contact->userId}};
    }
    if (message.kind == MessageKind::location && message.location) {
        frame["location"] = message.location->toJson();
    }
    addThreadRoot(frame, message);
    return frame;
}

// Needs pendingEdit to be set, as it is dereferenced unchecked. The clientId is the edit's own,
// not the message's, and mentions are written even when empty, unlike in a send frame.
Json toEditFrame(const ChatMessage& message) {
    const PendingEdit& edit = *message.pendingEdit;
    return Json{{"type", "edit"},
                {"clientId", core::json::fromQString(edit.clientId)},
                {"roomId", message.roomId},
                {"messageId", core::json::fromQString(message.id.value_or(QString()))},
                {"text", core::json::fromQString(edit.text)},
                {"mentions", core::json::fromIntList(edit.mentions)}};
}

// Both limits are needed: 4000 emoji of 4 bytes pass the first but take 16000 of the 16384 bytes,
// leaving 384 for ids, keys and everything else. A value exactly at a limit passes.
void checkOutgoingLimits(const ChatMessage& message) {
    if (codePointCount(message.text.value_or(QString())) > kMaxMessageCodePoints) {
        throw MessageTooLong();
    }
    if (static_cast<qsizetype>(core::json::dump(toSendFrame(message, true)).size()) >
        kMaxFrameBytes) {
        throw MessageTooLong();
    }
}

void checkEditLimits(const ChatMessage& message) {
    if (codePointCount(message.pendingEdit->text) > kMaxMessageCodePoints) {
        throw MessageTooLong();
    }
    if (static_cast<qsizetype>(core::json::dump(toEditFrame(message)).size()) > kMaxFrameBytes) {
        throw MessageTooLong();
    }
}

void checkAttachmentRules(const QString& trimmedText,
                          const std::vector<LocalAttachment>& attachments) {
    const auto count = attachments.size();
    // Always throws, so the checks below run only while no rule has been broken, and their order
    // decides which rule is reported.
    const auto refuse = [&](const char* rule) {
        throw ChatArgumentError(QStringLiteral("attachments"), QString::number(count),
                                QString::fromLatin1(rule));
    };
    bool anyFile = false;
    bool anyAudio = false;
    bool anyVariant = false;
    for (const LocalAttachment& a : attachments) {
        anyFile = anyFile || a.kind == ChatMediaKind::file;
        anyAudio = anyAudio || a.kind == ChatMediaKind::audio;
        anyVariant = anyVariant || a.variant.has_value();
    }
    // Ten images pass and eleven don't; one file passes, but a file with one image is refused.
    if (count > 10 || (anyFile && count > 1)) {
        refuse("at most 10 images and videos, or one file");
    }
    if (anyAudio && (count > 1 || !trimmedText.isEmpty())) {
        refuse("a voice message goes alone, without text");
    }
    if (anyVariant) {
        const auto first =
            std::find_if(attachments.begin(), attachments.end(),
                         [](const LocalAttachment& a) { return a.variant.has_value(); });
        // With more than one attachment the first test already refuses, so the variant is read
        // only when the found attachment stands alone. Text is refused for a round video, while
        // other variants may have a caption.
        if (count > 1 || (*first->variant == MediaVariant::round && !trimmedText.isEmpty())) {
            refuse("a round video or a GIF goes alone");
        }
    }
    for (const LocalAttachment& a : attachments) {
        // The record holds exactly 64 values when it holds any.
        if (a.kind == ChatMediaKind::audio && !a.waveform) {
            refuse("a voice message needs its 64-bar waveform");
        }
    }
}

// The set's insert reports whether the id is new, so {7, 3, 7, 9} gives {7, 3, 9} in the original
// order.
std::vector<qint64> withoutRepeats(const std::vector<qint64>& ids) {
    std::vector<qint64> out;
    std::unordered_set<qint64> seen;
    for (const qint64 id : ids) {
        if (seen.insert(id).second) {
            out.push_back(id);
        }
    }
    return out;
}

std::optional<ChatMessage> buildTextMessage(const OutgoingText& outgoing, qint64 senderId,
                                            const QString& clientId, core::Timestamp now) {
    const QString trimmed = outgoing.text.trimmed();
    if (trimmed.isEmpty() && outgoing.attachments.empty()) {
        return std::nullopt;
    }
    checkAttachmentRules(trimmed, outgoing.attachments);
    ChatMessage m;
    m.roomId = outgoing.roomId;
    m.senderId = senderId;
    m.clientId = clientId;
    m.kind = MessageKind::text;
    // Blank text beside attachments leaves the field unset, which makes toSendFrame omit the text
    // key.
    if (!trimmed.isEmpty()) {
        m.text = trimmed;
    }
    for (const LocalAttachment& attachment : outgoing.attachments) {
        m.uploads.push_back(PendingUpload{attachment});
    }
    // A reply target without an id is dropped, because the frame refers to it by that id.
    if (outgoing.replyTo && outgoing.replyTo->id) {
        m.replyTo = outgoing.replyTo->toReplyPreview();
    }
    m.mentions = withoutRepeats(outgoing.mentions);
    m.mentionAll = outgoing.mentionAll;
    // The preview is kept only while its link still stands in the trimmed text and it has a title
    // or description that isn't blank.
    if (outgoing.preview && trimmed.contains(outgoing.preview->url) &&
        (!outgoing.preview->title.trimmed().isEmpty() ||
         !outgoing.preview->description.trimmed().isEmpty())) {
        m.preview = outgoing.preview;
    }
    m.threadRootId = outgoing.threadRootId;
    m.createdAt = now;
    m.status = MessageStatus::pending;
    return m;
}

}  // namespace orbelin::chats
