// The server row's JSON columns written as text directly, without the Json values of the
// records' toJson (whose key order and forms they keep byte for byte).
#include "core/base/json_writer.h"
#include "features/chats/data/codec/column_json.h"
#include "features/chats/data/codec/message_columns.h"
#include "features/chats/data/codec/store_time.h"

namespace orbelin::chats {

using core::json::JsonWriter;

namespace {

// Skips the key as well when there is no value, so an absent field is missing from the object and
// not null.
void optionalText(JsonWriter& w, std::string_view key, const std::optional<QString>& value) {
    if (value) {
        w.key(key).string(*value);
    }
}

void optionalInt(JsonWriter& w, std::string_view key, const std::optional<qint64>& value) {
    if (value) {
        w.key(key).integer(*value);
    }
}

// An empty list is still written, as [], unlike a whole list column, where putListColumn turns it
// into NULL.
void intList(JsonWriter& w, std::string_view key, const std::vector<qint64>& values) {
    w.key(key).beginArray();
    for (const qint64 v : values) {
        w.integer(v);
    }
    w.endArray();
}

// Must write the same keys in the same order as MediaItem::toJson, since forward_of columns take
// their items from toJson while media columns come through here. An item without optional fields
// gives id, kind, url, size, mime and expiresAt, in that order.
void writeValue(JsonWriter& w, const MediaItem& m) {
    w.beginObject().key("id").string(m.id).key("kind").string(wireText(m.kind));
    w.key("url").string(m.url);
    optionalText(w, "thumbUrl", m.thumbUrl);
    optionalInt(w, "width", m.width);
    optionalInt(w, "height", m.height);
    optionalInt(w, "durationMs", m.durationMs);
    optionalText(w, "name", m.name);
    w.key("size").integer(m.size).key("mime").string(m.mime);
    w.key("expiresAt").string(isoUtc(m.expiresAt));
    if (m.waveform) {
        w.key("waveform").string(encodeWaveform(*m.waveform));
    }
    if (m.variant) {
        w.key("variant").string(variantText(*m.variant));
    }
    w.endObject();
}

// The id goes first and deleted is written for every reply, so a comma always follows the id: the
// text for m1 starts with {"id":"m1", and replyQuotePrefix builds exactly that start. Moving the
// id or making deleted optional would break the match.
void writeValue(JsonWriter& w, const ReplyPreview& r) {
    w.beginObject().key("id").string(r.id);
    optionalInt(w, "senderId", r.senderId);
    optionalText(w, "text", r.text);
    // The key is left out when there are no entries; each entry carries the same keys as
    // MediaSummary::toJson.
    if (!r.media.empty()) {
        w.key("media").beginArray();
        for (const MediaSummary& m : r.media) {
            w.beginObject().key("kind").string(wireText(m.kind));
            optionalText(w, "name", m.name);
            w.endObject();
        }
        w.endArray();
    }
    w.key("deleted").boolean(r.deleted).endObject();
}

void writeValue(JsonWriter& w, const ReactionCount& r) {
    w.beginObject().key("emoji").string(r.emoji).key("count").integer(r.count);
    w.key("me").boolean(r.me).endObject();
}

// type, actor and targets are written for every event, while call, messageId and disappearAfter
// appear only when set.
void writeValue(JsonWriter& w, const SystemEvent& s) {
    w.beginObject().key("type").string(s.type).key("actor").integer(s.actor);
    intList(w, "targets", s.targets);
    if (s.call) {
        const CallEvent& c = *s.call;
        w.key("call").beginObject().key("id").string(c.id).key("kind").string(c.kind);
        w.key("endReason").string(c.endReason).key("durationS").integer(c.durationS);
        // people is written only together with group, so a call that is not a group call leaves
        // its people count out of the text.
        if (c.group) {
            w.key("group").boolean(true).key("people").integer(c.people);
        }
        w.endObject();
    }
    optionalText(w, "messageId", s.messageId);
    optionalInt(w, "disappearAfter", s.disappearAfter);
    w.endObject();
}

// All four keys are written each time. Results with nothing in mine give "mine":[] and not a
// missing key.
void writeValue(JsonWriter& w, const PollResults& p) {
    w.beginObject();
    intList(w, "counts", p.counts);
    w.key("total").integer(p.total);
    intList(w, "mine", p.mine);
    w.key("closed").boolean(p.closed).endObject();
}

// lastReplyAt is a timestamp and is formatted by isoUtc; changedAt is already held as text and is
// written as it stands.
void writeValue(JsonWriter& w, const ThreadInfo& t) {
    w.beginObject().key("replies").integer(t.replies);
    if (t.lastReplyAt) {
        w.key("lastReplyAt").string(isoUtc(*t.lastReplyAt));
    }
    intList(w, "participants", t.participants);
    optionalText(w, "changedAt", t.changedAt);
    w.key("unread").integer(t.unread).key("following").boolean(t.following).endObject();
}

// Lets putListColumn handle plain numbers with the same loop it uses for records, so the mentions
// 3 and 7 become [3,7].
void writeValue(JsonWriter& w, qint64 value) {
    w.integer(value);
}

void writeValue(JsonWriter& w, const StickerRef& s) {
    w.beginObject().key("pack").string(s.pack).key("id").string(s.id).endObject();
}

// The first four texts are written even when empty; the rest depend on their optionals. The image
// is a nested object from the MediaItem overload, so a change to that overload also changes the
// previews in the extra column.
void writeLinkPreview(JsonWriter& w, const LinkPreview& p) {
    w.beginObject().key("url").string(p.url).key("title").string(p.title);
    w.key("description").string(p.description).key("siteName").string(p.siteName);
    optionalText(w, "imageId", p.imageId);
    optionalText(w, "token", p.token);
    if (p.image) {
        w.key("image");
        writeValue(w, *p.image);
    }
    optionalText(w, "imageUrl", p.imageUrl);
    w.endObject();
}

// One object holds all four parts in the fixed order preview, poll, contact, location, and a
// missing part leaves no key. A location without a label at 1.5 and 2.5, with nothing else set,
// gives {"location":{"lat":1.5,"lng":2.5}}.
void writeExtra(JsonWriter& w, const std::optional<LinkPreview>& preview,
                const std::optional<Poll>& poll, const std::optional<SharedContact>& contact,
                const std::optional<SharedLocation>& location) {
    w.beginObject();
    if (preview) {
        w.key("preview");
        writeLinkPreview(w, *preview);
    }
    if (poll) {
        w.key("poll").beginObject().key("question").string(poll->question);
        w.key("options").beginArray();
        for (const QString& option : poll->options) {
            w.string(option);
        }
        w.endArray().key("multiple").boolean(poll->multiple);
        w.key("anonymous").boolean(poll->anonymous).endObject();
    }
    if (contact) {
        w.key("contact").beginObject().key("userId").integer(contact->userId);
        optionalText(w, "name", contact->name);
        if (const auto& avatar = contact->avatar) {
            w.key("avatar").beginObject().key("id").string(avatar->id);
            w.key("url").string(avatar->url).key("expiresAt").string(isoUtc(avatar->expiresAt));
            w.endObject();
        }
        w.endObject();
    }
    if (location) {
        // Floats in dump()'s own form.
        w.key("location").beginObject().key("lat").value(location->lat);
        w.key("lng").value(location->lng);
        optionalText(w, "label", location->label);
        w.endObject();
    }
    w.endObject();
}

}  // namespace

// Writes one record into the slot, or NULL when there is none, so a value left from an earlier row
// does not stay behind. The type T picks the writeValue overload.
template <typename T>
void putObjectColumn(RowValue& slot, const std::optional<T>& value, TextForm form) {
    if (!value) {
        slot = RowValue{};
        return;
    }
    // The lambda holds value by reference, which is enough because putJsonText runs it before
    // returning.
    detail::putJsonText(slot, form, [&](JsonWriter& w) { writeValue(w, *value); });
}
// The template body is in this file, so other files can link only to the types listed here. A new
// record type needs both a writeValue overload and a line in this list.
template void putObjectColumn(RowValue&, const std::optional<ReplyPreview>&, TextForm);
template void putObjectColumn(RowValue&, const std::optional<SystemEvent>&, TextForm);
template void putObjectColumn(RowValue&, const std::optional<PollResults>&, TextForm);
template void putObjectColumn(RowValue&, const std::optional<ThreadInfo>&, TextForm);
template void putObjectColumn(RowValue&, const std::optional<StickerRef>&, TextForm);

// An empty list becomes NULL, so this function does not store []. Readers such as
// mentionsFromColumn turn the NULL back into an empty list.
template <typename T>
void putListColumn(RowValue& slot, const std::vector<T>& items, TextForm form) {
    if (items.empty()) {
        slot = RowValue{};
        return;
    }
    detail::putJsonText(slot, form, [&](JsonWriter& w) {
        w.beginArray();
        for (const T& item : items) {
            writeValue(w, item);
        }
        w.endArray();
    });
}
// Element types that other files can use; the qint64 one serves the mentions column.
template void putListColumn(RowValue&, const std::vector<MediaItem>&, TextForm);
template void putListColumn(RowValue&, const std::vector<qint64>&, TextForm);
template void putListColumn(RowValue&, const std::vector<ReactionCount>&, TextForm);

// With none of the four parts the column is NULL and not an empty object; parseExtraColumn reads
// that back as a default ExtraColumn. One part is enough for an object to be written.
void putExtraColumn(RowValue& slot, const std::optional<LinkPreview>& preview,
                    const std::optional<Poll>& poll, const std::optional<SharedContact>& contact,
                    const std::optional<SharedLocation>& location, TextForm form) {
    if (!preview && !poll && !contact && !location) {
        slot = RowValue{};
        return;
    }
    detail::putJsonText(slot, form,
                        [&](JsonWriter& w) { writeExtra(w, preview, poll, contact, location); });
}

}  // namespace orbelin::chats
