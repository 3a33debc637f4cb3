/*
 * Converts chat messages between their stored rows and ChatMessage records. Reading goes through
 * fromRow, where the status column decides what the media column is taken to hold: media items for
 * a sent message, uploads for one in another state. The two writers follow the same split.
 * toOutgoingRow marks its row pending and stores the uploads and the forward source, while
 * toServerRow marks its row sent, stores media items and sets forward_of to NULL.
 */
#include "features/chats/data/codec/attachment_paths.h"
#include "features/chats/data/codec/column_json.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/chat_message.h"

namespace orbelin::chats {

namespace {

RowValue optText(const std::optional<QString>& text) {
    return text ? RowValue(*text) : RowValue{};
}

RowValue textIn(const QString& text, TextForm form) {
    if (form == TextForm::utf8) {
        return Utf8Text{core::json::utf8(text)};
    }
    return text;
}

RowValue optInt(const std::optional<qint64>& value) {
    return value ? RowValue(static_cast<std::int64_t>(*value)) : RowValue{};
}

RowValue flag(bool value) {
    return static_cast<std::int64_t>(value ? 1 : 0);
}

// A text that parseIso refuses goes to columnFail with the column's name, so no substitute time is
// made up.
core::Timestamp strictRowTime(const Row& row, std::string_view column) {
    const QString text = reqRowText(row, column);
    const auto time = core::Timestamp::parseIso(text);
    if (!time) {
        detail::columnFail(column, "is not an ISO-8601 time");
    }
    return *time;
}

// Only NULL gives no time. A value that is there must pass the strict reading, so a malformed
// edited_at fails instead of passing for a message that was never edited.
std::optional<core::Timestamp> optStrictRowTime(const Row& row, std::string_view column) {
    if (isNull(row.value(column))) {
        return std::nullopt;
    }
    return strictRowTime(row, column);
}

// Softer than status, which must be present and known: a row without a kind text is read as an
// ordinary text message.
MessageKind kindOf(const Row& row) {
    const auto text = rowText(row.value("kind"));
    return text ? messageKindFromWire(QStringView(*text)) : MessageKind::text;
}

}  // namespace

ChatMessage ChatMessage::fromRow(const Row& row, const AttachmentPaths& paths) {
    ChatMessage m;
    m.id = optRowText(row, "id");
    m.roomId = reqRowInt(row, "room_id");
    m.seq = optRowInt(row, "seq");
    m.senderId = reqRowInt(row, "sender_id");
    m.clientId = reqRowText(row, "client_id");
    m.text = optRowText(row, "text");
    m.deleted = detail::flagColumn(row.value("deleted"));
    m.createdAt = strictRowTime(row, "created_at");
    // The view points into a temporary QString, which lives until the end of this statement, so it
    // must not be kept for later use.
    const auto status = statusFromText(QStringView(reqRowText(row, "status")));
    if (!status) {
        detail::columnFail("status", "holds an unknown status");
    }
    m.status = *status;
    const RowValue& media = row.value("media");
    if (m.status == MessageStatus::sent) {
        m.media = mediaItemsFromColumn(media);
    } else {
        // Here the media column is taken by uploads, so the media items of a forwarded message
        // come from forward_of, packed there with the source by toOutgoingRow.
        m.uploads = uploadsFromColumn(media, paths);
        if (auto forward = forwardOfFromColumn(row.value("forward_of"))) {
            m.forwardOf = std::move(forward->source);
            m.media = std::move(forward->media);
        }
    }
    m.kind = kindOf(row);
    m.system = systemFromColumn(row.value("system"));
    m.replyTo = replyToFromColumn(row.value("reply_to"));
    m.mentions = mentionsFromColumn(row.value("mentions"));
    m.forwarded = detail::flagColumn(row.value("forwarded"));
    m.mentionAll = detail::flagColumn(row.value("mention_all"));
    m.editedAt = optStrictRowTime(row, "edited_at");
    m.reactions = reactionsFromColumn(row.value("reactions"));
    m.pendingEdit = pendingEditFromColumn(row.value("pending_edit"));
    // One column carries preview, poll, contact and location together, so it is parsed once and
    // its parts are moved out. A further part would need the same change in both row writers.
    ExtraColumn extra = parseExtraColumn(row.value("extra"));
    m.preview = std::move(extra.preview);
    m.poll = std::move(extra.poll);
    m.contact = std::move(extra.contact);
    m.location = std::move(extra.location);
    m.pollResults = pollResultsFromColumn(row.value("poll_results"));
    m.sticker = stickerFromColumn(row.value("sticker"));
    m.threadRootId = optRowText(row, "thread_root_id");
    m.thread = threadFromColumn(row.value("thread"));
    return m;
}

RowFields ChatMessage::toServerRow(TextForm form) const {
    RowFields row;
    toServerRow(row, form);
    return row;
}

// Fills the row by position and accepts one that was filled before. The columns are put in the
// same order on each call, so a field tends to get the same column again and its text buffer can
// be reused.
void ChatMessage::toServerRow(RowFields& row, TextForm form) const {
    // The puts below make 24 fields, so an empty row grows to its full size without moving the
    // fields already written.
    row.reserve(24);
    size_t n = 0;
    // Gives out field n, adding one only when the row is too short. The value may still hold what
    // an earlier message left there, so each caller has to assign it, also when there is nothing
    // to store.
    const auto put = [&row, &n](std::string_view column) -> RowValue& {
        if (n == row.size()) {
            row.emplace_back();
        }
        RowField& field = row[n++];
        field.column = column;
        return field.value;
    };
    // Text into the slot's own storage where it already holds UTF-8.
    const auto putText = [&](std::string_view column, const std::optional<QString>& value) {
        RowValue& slot = put(column);
        if (!value) {
            slot = RowValue{};
        } else if (auto* utf8 = std::get_if<Utf8Text>(&slot); utf8 && form == TextForm::utf8) {
            core::json::assignUtf8(utf8->bytes, *value);
        } else {
            // Reached when the slot holds no UTF-8 yet, as in a new row or after a NULL, or when
            // the QString form is wanted.
            slot = textIn(*value, form);
        }
    };
    // The slot's own UTF-8 storage for `write`, the text form made from it when asked.
    const auto putUtf8 = [&](std::string_view column, auto write) {
        RowValue& slot = put(column);
        auto* utf8 = std::get_if<Utf8Text>(&slot);
        if (!utf8) {
            utf8 = &slot.emplace<Utf8Text>();
        }
        write(utf8->bytes);
        if (form == TextForm::qt) {
            // The QString is built from the bytes before the assignment replaces them in the slot.
            // After this line utf8 must not be used.
            slot = QString::fromStdString(utf8->bytes);
        }
    };
    const auto putTime = [&](std::string_view column, const std::optional<core::Timestamp>& at) {
        if (!at) {
            put(column) = RowValue{};
            return;
        }
        putUtf8(column, [&at](std::string& out) { assignIsoUtc(out, *at); });
    };
    const auto putName = [&](std::string_view column, std::string_view name) {
        putUtf8(column, [name](std::string& out) { out.assign(name); });
    };
    putText("id", id);
    put("room_id") = static_cast<std::int64_t>(roomId);
    put("seq") = optInt(seq);
    put("sender_id") = static_cast<std::int64_t>(senderId);
    putText("client_id", clientId);
    putTime("created_at", createdAt);
    // Fixed to sent whatever the status member holds, which makes fromRow read the media column as
    // media items.
    putName("status", statusText(MessageStatus::sent));
    putName("kind", wireText(kind));
    putObjectColumn(put("system"), system, form);
    put("forwarded") = flag(forwarded);
    putText("thread_root_id", threadRootId);
    putObjectColumn(put("thread"), thread, form);
    put("deleted") = flag(deleted);
    // A deleted message keeps no content in the store.
    const bool keep = !deleted;
    // The column is put even when the content is dropped. Without the NULL, a reused slot would
    // keep the content of the message written before.
    const auto putContent = [&](std::string_view column, auto write) {
        RowValue& slot = put(column);
        if (keep) {
            write(slot);
        } else {
            slot = RowValue{};
        }
    };
    // Both sides lvalues: the text is not copied.
    const std::optional<QString> noText;
    putText("text", keep ? text : noText);
    putContent("media", [&](RowValue& slot) { putListColumn(slot, media, form); });
    putContent("reply_to", [&](RowValue& slot) { putObjectColumn(slot, replyTo, form); });
    putContent("mentions", [&](RowValue& slot) { putListColumn(slot, mentions, form); });
    // A flag stays a number: a deleted message gets 0 here, where the content columns get NULL.
    put("mention_all") = flag(keep && mentionAll);
    putTime("edited_at", keep ? editedAt : std::nullopt);
    putContent("reactions", [&](RowValue& slot) { putListColumn(slot, reactions, form); });
    putContent("extra", [&](RowValue& slot) {
        putExtraColumn(slot, preview, poll, contact, location, form);
    });
    putContent("poll_results", [&](RowValue& slot) { putObjectColumn(slot, pollResults, form); });
    putContent("sticker", [&](RowValue& slot) { putObjectColumn(slot, sticker, form); });
    put("forward_of") = RowValue{};
    // Cuts off what a longer reused row still had behind the last put: a row of 30 fields comes
    // out with 24.
    row.resize(n);
}

// Leaves out id and seq, which fromRow takes as optional, and later state such as edited_at and
// reactions.
RowFields ChatMessage::toOutgoingRow(const AttachmentPaths& paths) const {
    RowFields row;
    row.reserve(16);
    row.push_back({"room_id", static_cast<std::int64_t>(roomId)});
    row.push_back({"sender_id", static_cast<std::int64_t>(senderId)});
    row.push_back({"client_id", clientId});
    row.push_back({"text", optText(text)});
    row.push_back({"media", uploadsColumn(uploads, paths)});
    row.push_back({"reply_to", replyToColumn(replyTo)});
    row.push_back({"mentions", mentionsColumn(mentions)});
    row.push_back({"mention_all", flag(mentionAll)});
    row.push_back({"forwarded", flag(forwarded)});
    // The media items go in here beside the source because the media column above already holds
    // the uploads.
    row.push_back({"forward_of", forwardOfColumn(forwardOf, media)});
    row.push_back({"kind", wireName(kind)});
    row.push_back({"extra", extraColumn(preview, poll, contact, location)});
    row.push_back({"sticker", stickerColumn(sticker)});
    row.push_back({"thread_root_id", optText(threadRootId)});
    row.push_back({"created_at", timeValue(createdAt)});
    row.push_back({"status", statusName(MessageStatus::pending)});
    return row;
}

}  // namespace orbelin::chats
