/*
 * Maps the parts of a message to single row values and back. Most columns are written by
 * putListColumn, putObjectColumn and putExtraColumn, which produce text directly; uploads, pending
 * edits and forward sources are built as Json first. Reading goes through parseColumn or helpers
 * over it, which throw RowFormatError on broken JSON, except for the sticker and extra columns,
 * where broken JSON reads as nothing. Key order matters, because the prefix builders at the end
 * reproduce the opening characters of some of these texts.
 */
#include "features/chats/data/codec/message_columns.h"

#include "core/base/json.h"
#include "features/chats/data/codec/column_json.h"

namespace orbelin::chats {

using core::Json;

namespace {

// None gives NULL; otherwise the record's own toJson decides the keys and their order.
template <typename T>
RowValue objectValue(const std::optional<T>& value, TextForm form) {
    return value ? detail::jsonText(value->toJson(), form) : RowValue{};
}

// Gives a Json array and not a finished column, so that the items can be nested inside the
// forward_of object.
Json mediaItemsJson(const std::vector<MediaItem>& media) {
    Json list = Json::array();
    for (const MediaItem& item : media) {
        list.push_back(item.toJson());
    }
    return list;
}

// Escaped as inside a JSON text, without the quotes.
std::string escapedJsonText(const QString& text) {
    // dump() puts a quote at each end, so the size is at least 2 and dropping one character per
    // side leaves the escaped body. For example, a"b dumps as the 6 characters "a\"b" and the
    // result is the 4 characters a\"b.
    const std::string quoted = core::json::fromQString(text).dump();
    return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

RowValue mediaItemsColumn(const std::vector<MediaItem>& media, TextForm form) {
    RowValue out;
    putListColumn(out, media, form);
    return out;
}

std::vector<MediaItem> mediaItemsFromColumn(const RowValue& value) {
    // The lambda is needed because MediaItem::fromJson has two overloads, so its bare name could
    // not be passed as the reader.
    return detail::objectArrayColumn(value, "media",
                                     [](const Json& item) { return MediaItem::fromJson(item); });
}

// Stores an attachment together with its upload progress. With the outbox at /a/outbox, the file
// /a/outbox/p.jpg is stored as p.jpg, and pendingUploadFromJson later joins it to whatever outbox
// folder is in use at that time.
Json pendingUploadToJson(const PendingUpload& upload, const AttachmentPaths& paths) {
    const LocalAttachment& a = upload.attachment;
    Json out = Json::object();
    out["kind"] = wireText(a.kind);
    out["path"] = core::json::fromQString(paths.relative(a.path));
    out["mime"] = core::json::fromQString(a.mime);
    out["size"] = static_cast<std::int64_t>(a.size);
    // Leaves the key out when there is no value, so unset sizes do not appear as null.
    const auto putInt = [&out](const char* key, const std::optional<qint64>& v) {
        if (v) {
            out[key] = static_cast<std::int64_t>(*v);
        }
    };
    putInt("width", a.width);
    putInt("height", a.height);
    putInt("durationMs", a.durationMs);
    if (a.name) {
        out["name"] = core::json::fromQString(*a.name);
    }
    if (a.thumbPath) {
        out["thumbPath"] = core::json::fromQString(paths.relative(*a.thumbPath));
    }
    putInt("thumbSize", a.thumbSize);
    putInt("thumbWidth", a.thumbWidth);
    putInt("thumbHeight", a.thumbHeight);
    if (a.waveform) {
        out["waveform"] = encodeWaveform(*a.waveform);
    }
    if (a.variant) {
        out["variant"] = variantText(*a.variant);
    }
    if (upload.mediaId) {
        out["mediaId"] = core::json::fromQString(*upload.mediaId);
    }
    if (upload.thumbId) {
        out["thumbId"] = core::json::fromQString(*upload.thumbId);
    }
    // Zero is left out, and pendingUploadFromJson turns the missing key back into 0.
    if (upload.failures > 0) {
        out["failures"] = static_cast<std::int64_t>(upload.failures);
    }
    return out;
}

// Reads the keys that pendingUploadToJson writes, so a key renamed in one must be renamed in both.
// Both file paths pass through resolve(), which leaves an absolute path from outside the outbox
// folder as it was stored.
PendingUpload pendingUploadFromJson(const Json& object, const AttachmentPaths& paths) {
    core::json::requireObject(object, "PendingUpload");
    PendingUpload upload;
    LocalAttachment& a = upload.attachment;
    a.kind = mediaKindFromWire(core::json::enumText(object, "kind"));
    a.path = paths.resolve(core::json::reqString(object, "path"));
    a.mime = core::json::reqString(object, "mime");
    a.size = core::json::reqInt(object, "size");
    a.width = core::json::optInt(object, "width");
    a.height = core::json::optInt(object, "height");
    a.durationMs = core::json::optInt(object, "durationMs");
    a.name = core::json::optString(object, "name");
    if (auto thumb = core::json::optString(object, "thumbPath")) {
        a.thumbPath = paths.resolve(*thumb);
    }
    a.thumbSize = core::json::optInt(object, "thumbSize");
    a.thumbWidth = core::json::optInt(object, "thumbWidth");
    a.thumbHeight = core::json::optInt(object, "thumbHeight");
    if (const Json* w = core::json::member(object, "waveform")) {
        a.waveform = decodeWaveform(*w);
    }
    a.variant = variantFromText(core::json::enumText(object, "variant"));
    upload.mediaId = core::json::optString(object, "mediaId");
    upload.thumbId = core::json::optString(object, "thumbId");
    upload.failures = core::json::optInt(object, "failures").value_or(0);
    return upload;
}

// An empty list gives NULL. There is no form argument, so the text takes the default qt form of
// jsonText.
RowValue uploadsColumn(const std::vector<PendingUpload>& uploads, const AttachmentPaths& paths) {
    if (uploads.empty()) {
        return {};
    }
    Json list = Json::array();
    for (const PendingUpload& upload : uploads) {
        list.push_back(pendingUploadToJson(upload, paths));
    }
    return detail::jsonText(list);
}

std::vector<PendingUpload> uploadsFromColumn(const RowValue& value, const AttachmentPaths& paths) {
    // Failures are reported under the column name media, the same name mediaItemsFromColumn uses.
    return detail::objectArrayColumn(
        value, "media", [&paths](const Json& o) { return pendingUploadFromJson(o, paths); });
}

RowValue mentionsColumn(const std::vector<qint64>& mentions, TextForm form) {
    RowValue out;
    putListColumn(out, mentions, form);
    return out;
}

// The elements are numbers, so objectArrayColumn, which insists on objects, does not fit and the
// array check is made here. NULL gives an empty list, and [3,7] gives 3 and 7.
std::vector<qint64> mentionsFromColumn(const RowValue& value) {
    std::vector<qint64> out;
    const auto json = detail::parseColumn(value, "mentions");
    if (!json) {
        return out;
    }
    if (!json->is_array()) {
        detail::columnFail("mentions", "does not hold a JSON array");
    }
    out.reserve(json->size());
    for (const Json& element : *json) {
        // readColumnJson turns a JsonTypeError from toInt into a RowFormatError, the same error
        // that broken JSON gives.
        out.push_back(detail::readColumnJson("mentions", element,
                                             [](const Json& n) { return core::json::toInt(n); }));
    }
    return out;
}

RowValue reactionsColumn(const std::vector<ReactionCount>& reactions, TextForm form) {
    RowValue out;
    putListColumn(out, reactions, form);
    return out;
}

std::vector<ReactionCount> reactionsFromColumn(const RowValue& value) {
    // One element that is not an object fails the whole column; it is not skipped.
    return detail::objectArrayColumn(value, "reactions", ReactionCount::fromJson);
}

RowValue replyToColumn(const std::optional<ReplyPreview>& reply, TextForm form) {
    RowValue out;
    putObjectColumn(out, reply, form);
    return out;
}
// NULL gives none, while broken JSON, or JSON that is not an object, throws RowFormatError. The
// other readers built on objectColumn follow the same rule.
std::optional<ReplyPreview> replyToFromColumn(const RowValue& value) {
    return detail::objectColumn(value, "reply_to", ReplyPreview::fromJson);
}

RowValue systemColumn(const std::optional<SystemEvent>& system, TextForm form) {
    RowValue out;
    putObjectColumn(out, system, form);
    return out;
}
std::optional<SystemEvent> systemFromColumn(const RowValue& value) {
    return detail::objectColumn(value, "system", SystemEvent::fromJson);
}

RowValue pendingEditColumn(const std::optional<PendingEdit>& edit) {
    return objectValue(edit, TextForm::qt);
}
std::optional<PendingEdit> pendingEditFromColumn(const RowValue& value) {
    return detail::objectColumn(value, "pending_edit", PendingEdit::fromJson);
}

RowValue pollResultsColumn(const std::optional<PollResults>& results, TextForm form) {
    RowValue out;
    putObjectColumn(out, results, form);
    return out;
}
std::optional<PollResults> pollResultsFromColumn(const RowValue& value) {
    return detail::objectColumn(value, "poll_results", PollResults::fromJson);
}

RowValue threadColumn(const std::optional<ThreadInfo>& thread, TextForm form) {
    RowValue out;
    putObjectColumn(out, thread, form);
    return out;
}
std::optional<ThreadInfo> threadFromColumn(const RowValue& value) {
    return detail::objectColumn(value, "thread", ThreadInfo::fromJson);
}

RowValue stickerColumn(const std::optional<StickerRef>& sticker, TextForm form) {
    RowValue out;
    putObjectColumn(out, sticker, form);
    return out;
}
std::optional<StickerRef> stickerFromColumn(const RowValue& value) {
    // With the soft parse, a value that is not valid JSON reads as no sticker, where the strict
    // parse would throw. StickerRef::fromJson returns an optional itself, so it can also answer
    // none for JSON that did parse.
    const auto json = detail::tryParseColumn(value);
    return json ? StickerRef::fromJson(*json) : std::nullopt;
}

RowValue forwardOfColumn(const std::optional<MessageRef>& source,
                         const std::vector<MediaItem>& media) {
    // Without a source the column is NULL and the media argument is ignored.
    if (!source) {
        return {};
    }
    Json out = Json::object();
    // roomId must stay first and messageId second, because forwardSourcePrefix builds the same two
    // keys as the start of the text.
    out["roomId"] = static_cast<std::int64_t>(source->roomId);
    out["messageId"] = core::json::fromQString(source->messageId);
    if (!media.empty()) {
        out["media"] = mediaItemsJson(media);
    }
    return detail::jsonText(out);
}

std::optional<ForwardSource> forwardOfFromColumn(const RowValue& value) {
    // objectColumn runs this lambda through readColumnJson, so a JsonTypeError for a bad field or
    // media item surfaces as a RowFormatError naming forward_of.
    return detail::objectColumn(value, "forward_of", [](const Json& o) {
        ForwardSource out;
        out.source.roomId = core::json::reqInt(o, "roomId");
        out.source.messageId = core::json::reqString(o, "messageId");
        out.media = core::json::objectList(
            o, "media", [](const Json& item) { return MediaItem::fromJson(item); });
        return out;
    });
}

RowValue extraColumn(const std::optional<LinkPreview>& preview, const std::optional<Poll>& poll,
                     const std::optional<SharedContact>& contact,
                     const std::optional<SharedLocation>& location, TextForm form) {
    RowValue out;
    putExtraColumn(out, preview, poll, contact, location, form);
    return out;
}

// Reads the four parts independently of each other. NULL, broken JSON and JSON that is not an
// object all give a default ExtraColumn and no error.
ExtraColumn parseExtraColumn(const RowValue& value) {
    ExtraColumn out;
    const auto json = detail::tryParseColumn(value);
    if (!json || !json->is_object()) {
        return out;
    }
    // Every part is optional: one that does not read is left out, the others stay.
    const auto soft = [](auto read) -> decltype(read()) {
        // Each part gets its own try block, so a poll that raises JsonTypeError leaves poll empty
        // while contact and location are still read. Other exception types pass through. The
        // result type comes from read, which has to return an optional for the nullopt below to
        // fit.
        try {
            return read();
        } catch (const core::JsonTypeError&) {
            return std::nullopt;
        }
    };
    out.preview =
        soft([&] { return core::json::looseObjectOf(*json, "preview", LinkPreview::fromJson); });
    out.poll = soft([&] { return core::json::looseObjectOf(*json, "poll", Poll::fromJson); });
    // userId is checked before SharedContact::fromJson is called, so a contact that is not an
    // object, or whose userId is not a number, gives none without an exception.
    out.contact = soft([&]() -> std::optional<SharedContact> {
        const Json* c = core::json::member(*json, "contact");
        const Json* id = c && c->is_object() ? core::json::member(*c, "userId") : nullptr;
        if (!id || !id->is_number()) {
            return std::nullopt;
        }
        return SharedContact::fromJson(*c);
    });
    // Both coordinates must be present and numeric; {"lat":1.5} alone gives no location.
    out.location = soft([&]() -> std::optional<SharedLocation> {
        const Json* l = core::json::member(*json, "location");
        const Json* lat = l && l->is_object() ? core::json::member(*l, "lat") : nullptr;
        const Json* lng = l && l->is_object() ? core::json::member(*l, "lng") : nullptr;
        if (!lat || !lng || !lat->is_number() || !lng->is_number()) {
            return std::nullopt;
        }
        return SharedLocation::fromJson(*l);
    });
    return out;
}

// Gives the start of a reply_to text, such as {"id":"m1", for m1. The comma belongs to it because
// the writer puts further keys after the id in every reply. The closing quote makes the start for
// m1 differ from the one for m12.
QString replyQuotePrefix(const QString& messageId) {
    return QString::fromStdString("{\"id\":\"" + escapedJsonText(messageId) + "\",");
}

// Ends at the closing quote without a comma, so it fits whether or not another key follows
// clientId. It relies on PendingEdit::toJson putting clientId first.
QString pendingEditPrefix(const QString& editClientId) {
    return QString::fromStdString("{\"clientId\":\"" + escapedJsonText(editClientId) + "\"");
}

// Room 5 and message m1 give {"roomId":5,"messageId":"m1" as the start. No comma is added because
// forwardOfColumn writes media only when there are items, so the next character can be a comma or
// the closing brace.
QString forwardSourcePrefix(const MessageRef& source) {
    return QString::fromStdString("{\"roomId\":" + std::to_string(source.roomId) +
                                  ",\"messageId\":\"" + escapedJsonText(source.messageId) + "\"");
}

}  // namespace orbelin::chats
