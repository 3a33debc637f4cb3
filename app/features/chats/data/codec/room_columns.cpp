/*
 * Converts the structured columns of a room row between records and their stored JSON text.
 * Writers give JSON text, or in several cases NULL when there is nothing to store. For peer, last
 * message, pins, avatar and draft, the ColumnRef readers first try a quick reader that walks the
 * text with a JsonCursor, and go on to the general parsing when it returns nothing. Each quick
 * reader expects one fixed order of keys, so a change in the written form needs the same change
 * there for the quick path to keep working.
 */
#include "features/chats/data/codec/room_columns.h"

#include "features/chats/data/codec/column_json.h"
#include "features/chats/data/codec/store_time.h"

#include "core/base/json_cursor.h"

namespace orbelin::chats {

using core::json::JsonCursor;
using detail::Json;

namespace {

// The columns as this program writes them, read in one pass without building JSON values
// (the room list reads them by the thousand). None when the text is not in exactly that
// form: it is then read the general way, which gives the same record for such a text.

media::ImageRef imageRefAt(JsonCursor& in) {
    // Leaves the cursor just behind the closing brace and does not ask whether the text has ended,
    // because quickPeer reads on from there.
    media::ImageRef out;
    in.expect(R"({"id":)");
    out.id = in.string();
    in.expect(R"(,"url":)");
    out.url = in.string();
    in.expect(R"(,"expiresAt":)");
    out.expiresAt = in.time();
    in.expect("}");
    return out;
}

std::optional<media::ImageRef> imageRefOrNullAt(JsonCursor& in) {
    // The null must be tried first: imageRefAt accepts nothing but an object.
    if (in.take("null")) {
        return std::nullopt;
    }
    return imageRefAt(in);
}

// The single place where a quick read is judged. The readers do not look at the outcome of each
// expect, so a half-filled record is dropped here, when done() says no, and must not be returned
// in another way.
template <typename Record>
std::optional<Record> whole(JsonCursor& in, Record record) {
    return in.done() ? std::optional<Record>(std::move(record)) : std::nullopt;
}

std::optional<PeerUser> quickPeer(std::string_view text) {
    JsonCursor in(text);
    PeerUser out;
    in.expect(R"({"id":)");
    out.id = in.integer();
    in.expect(R"(,"displayName":)");
    out.displayName = in.stringOrNull();
    in.expect(R"(,"bio":)");
    out.bio = in.stringOrNull();
    in.expect(R"(,"avatar":)");
    out.avatar = imageRefOrNullAt(in);
    in.expect(R"(,"deleted":)");
    out.deleted = in.boolean();
    in.expect(R"(,"online":)");
    out.online = in.boolean();
    in.expect(R"(,"lastSeenAt":)");
    out.lastSeenAt = in.timeOrNull();
    // The one key that may be missing. A text that closes right after lastSeenAt still matches,
    // and bot keeps its default.
    if (in.take(R"(,"bot":)")) {
        out.bot = in.boolean();
    }
    in.expect("}");
    return whole(in, std::move(out));
}

std::optional<LastMessagePreview> quickLastMessage(std::string_view text) {
    JsonCursor in(text);
    LastMessagePreview out;
    in.expect(R"({"seq":)");
    out.seq = in.integer();
    in.expect(R"(,"senderId":)");
    out.senderId = in.integer();
    in.expect(R"(,"kind":)");
    out.kind = messageKindFromWire(in.text());
    // A system event is left to the general reader.
    in.expect(R"(,"text":)");
    out.text = in.stringOrNull();
    in.expect(R"(,"media":[)");
    // An empty list closes at once. Otherwise the loop reads one object, goes on after each comma,
    // and needs the closing bracket after the last one: two items take one comma.
    if (!in.take("]")) {
        do {
            MediaSummary media;
            in.expect(R"({"kind":)");
            media.kind = mediaKindFromWire(in.text());
            // The name key may be absent as well as null; with {"kind":"..."} alone, the name is
            // left as MediaSummary sets it.
            if (in.take(R"(,"name":)")) {
                media.name = in.stringOrNull();
            }
            in.expect("}");
            out.media.push_back(std::move(media));
        } while (in.take(","));
        in.expect("]");
    }
    in.expect(R"(,"deleted":)");
    out.deleted = in.boolean();
    in.expect(R"(,"createdAt":)");
    out.createdAt = in.time();
    in.expect("}");
    return whole(in, std::move(out));
}

std::optional<media::ImageRef> quickImageRef(std::string_view text) {
    JsonCursor in(text);
    media::ImageRef out = imageRefAt(in);
    return whole(in, std::move(out));
}

// Asks for at least one pin. Unlike the media list above, it has no branch for an empty list, so
// [] is not in its form and is left to the general reading.
std::optional<std::vector<PinnedMessage>> quickPins(std::string_view text) {
    JsonCursor in(text);
    std::vector<PinnedMessage> out;
    in.expect("[");
    do {
        PinnedMessage pin;
        in.expect(R"({"messageId":)");
        pin.messageId = in.string();
        in.expect(R"(,"seq":)");
        pin.seq = in.integer();
        in.expect(R"(,"pinnedBy":)");
        pin.pinnedBy = in.integer();
        in.expect(R"(,"pinnedAt":)");
        pin.pinnedAt = in.time();
        // May be absent, in which case the pin keeps the default threadRootId.
        if (in.take(R"(,"threadRootId":)")) {
            pin.threadRootId = in.stringOrNull();
        }
        in.expect("}");
        out.push_back(std::move(pin));
    } while (in.take(","));
    in.expect("]");
    return whole(in, std::move(out));
}

// Only the draft's text: the room list uses nothing else. The mentions are read through so
// that a text the general reading would not take is left to it.
std::optional<QString> quickDraftText(std::string_view text) {
    JsonCursor in(text);
    in.expect(R"({"text":)");
    QString out = in.string();
    in.expect(R"(,"mentions":[)");
    if (!in.take("]")) {
        do {
            in.expect(R"({"id":)");
            // The value is dropped; the call is there to move the cursor over the number and check
            // its form. The same goes for the label and the start.
            in.integer();
            in.expect(R"(,"label":)");
            in.text();
            in.expect(R"(,"start":)");
            in.integer();
            in.expect("}");
        } while (in.take(","));
        in.expect("]");
    }
    in.expect("}");
    return whole(in, std::move(out));
}

}  // namespace

RowValue peerColumn(const std::optional<PeerUser>& peer) {
    // A missing peer is written as the text null, which peerFromColumn tests for before it tries
    // any parsing.
    return peer ? detail::jsonText(peer->toJson()) : RowValue(QStringLiteral("null"));
}

namespace {

// A template so that both column types share one soft reading. No JSON, JSON that is not an
// object, and an object whose fields have the wrong types all give no peer.
template <typename Value>
std::optional<PeerUser> peerOf(const Value& value) {
    const auto json = detail::tryParseColumn(value);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    try {
        // Only JsonTypeError is turned into no peer; an exception of another type still reaches
        // the caller.
        return PeerUser::fromJson(*json);
    } catch (const core::JsonTypeError&) {
        return std::nullopt;  // read softly, like every other non-object
    }
}

}  // namespace

std::optional<PeerUser> peerFromColumn(const RowValue& value) {
    return peerOf(value);
}

std::optional<PeerUser> peerFromColumn(const ColumnRef& value) {
    if (value.isText()) {
        if (value.bytes == "null") {
            return std::nullopt;
        }
        if (auto peer = quickPeer(value.bytes)) {
            return peer;
        }
    }
    return peerOf(value);
}

RowValue lastMessageColumn(const std::optional<LastMessagePreview>& preview) {
    return preview ? detail::jsonText(preview->toJson()) : RowValue{};
}

std::optional<LastMessagePreview> lastMessageFromColumn(const RowValue& value) {
    return detail::objectColumn(value, "last_message", LastMessagePreview::fromJson);
}

// Only a text can take the quick path. A value of another type, or a text in another form, goes to
// the same reading as in the RowValue overload, so both report under the same column name.
std::optional<LastMessagePreview> lastMessageFromColumn(const ColumnRef& value) {
    if (value.isText()) {
        if (auto preview = quickLastMessage(value.bytes)) {
            return preview;
        }
    }
    return detail::objectColumn(value, "last_message", LastMessagePreview::fromJson);
}

RowValue membersColumn(const std::vector<RoomMember>& members) {
    return detail::objectListColumn(members);
}

std::vector<RoomMember> membersFromColumn(const RowValue& value) {
    return detail::objectArrayColumn(value, "members", RoomMember::fromJson);
}

// Members have no quick reader, so both overloads parse the general way.
std::vector<RoomMember> membersFromColumn(const ColumnRef& value) {
    return detail::objectArrayColumn(value, "members", RoomMember::fromJson);
}

RowValue pinsColumn(const std::vector<PinnedMessage>& pins) {
    return detail::objectListColumn(pins);
}

std::vector<PinnedMessage> pinsFromColumn(const RowValue& value) {
    return detail::objectArrayColumn(value, "pins", PinnedMessage::fromJson);
}

std::vector<PinnedMessage> pinsFromColumn(const ColumnRef& value) {
    if (value.isText()) {
        if (auto pins = quickPins(value.bytes)) {
            // The vector sits inside the optional, so without the move it would be copied into the
            // result.
            return std::move(*pins);
        }
    }
    return detail::objectArrayColumn(value, "pins", PinnedMessage::fromJson);
}

RowValue avatarColumn(const std::optional<media::ImageRef>& avatar) {
    return avatar ? detail::jsonText(avatar->toJson()) : RowValue{};
}

std::optional<media::ImageRef> avatarFromColumn(const RowValue& value) {
    return detail::objectColumn(value, "avatar", media::ImageRef::fromJson);
}

std::optional<media::ImageRef> avatarFromColumn(const ColumnRef& value) {
    if (value.isText()) {
        if (auto avatar = quickImageRef(value.bytes)) {
            return avatar;
        }
    }
    return detail::objectColumn(value, "avatar", media::ImageRef::fromJson);
}

RowValue blockedColumn(const std::optional<BlockedBy>& blocked) {
    return blocked ? RowValue(blockedName(*blocked)) : RowValue{};
}

RowValue myRoleColumn(const std::optional<MemberRole>& role) {
    return role ? RowValue(wireName(*role)) : RowValue{};
}

RowValue draftColumn(const RoomDraft& draft) {
    // Trimming serves the test only: a draft of " hi " is stored with its spaces. Mentions do not
    // count, so a draft with blank text becomes NULL even if it has some.
    if (draft.text.trimmed().isEmpty()) {
        return {};
    }
    return detail::jsonText(draft.toJson());
}

std::optional<QString> draftTextFromColumn(const ColumnRef& value) {
    if (value.isText()) {
        if (auto text = quickDraftText(value.bytes)) {
            return text;
        }
    }
    const std::optional<QString> stored = optColumnText(value, "draft");
    // NULL ends here, before any JSON is read, so no stored draft stays distinct from a draft that
    // was read.
    if (!stored) {
        return std::nullopt;
    }
    return RoomDraft::fromJsonText(stored)->text;
}

RowFields prefsRow(const ChatPrefs& prefs, bool withMute) {
    RowFields row;
    row.push_back({"pinned_at", timeValue(prefs.pinnedAt)});
    row.push_back({"archived_at", timeValue(prefs.archivedAt)});
    row.push_back({"marked_unread", static_cast<std::int64_t>(prefs.markedUnread ? 1 : 0)});
    // Leaving the field out is not the same as storing NULL: without withMute the row says nothing
    // about muting, while with it an unset mutedUntil is written as NULL. The value goes in as it
    // is, not through timeValue like the two times above.
    if (withMute) {
        row.push_back({"muted_until", prefs.mutedUntil ? RowValue(*prefs.mutedUntil) : RowValue{}});
    }
    return row;
}

}  // namespace orbelin::chats
