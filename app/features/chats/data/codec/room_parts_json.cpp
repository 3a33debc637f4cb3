/*
 * Converts the parts of a chat room between JSON and records: users, members, pins, the last
 * message preview, preferences and drafts. The fromJson readers start with requireObject, read
 * their fields through the core::json helpers, and turn an absent flag into false. The toJson
 * writers mirror them, writing null for a missing avatar but leaving a few other keys out when
 * there is nothing to say. RoomDraft::fromJsonText is the lenient one: it takes stored column text
 * that may or may not be JSON and drops broken mentions instead of failing. ChatPrefs::copyWith
 * does no JSON work; it applies pin, archive and unread changes to a copy.
 */
#include "core/base/json.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/room_parts.h"

namespace orbelin::chats {

using core::Json;

namespace {

// The list starts as an explicit array, so a message with no media is written as [] and not as
// null.
Json mediaSummariesJson(const std::vector<MediaSummary>& media) {
    Json list = Json::array();
    for (const MediaSummary& m : media) {
        list.push_back(m.toJson());
    }
    return list;
}

}  // namespace

PeerUser PeerUser::fromJson(const Json& object) {
    core::json::requireObject(object, "PeerUser");
    PeerUser out;
    out.id = core::json::reqInt(object, "id");
    out.displayName = core::json::optString(object, "displayName");
    out.bio = core::json::optString(object, "bio");
    out.avatar = core::json::optObjectOf(object, "avatar", media::ImageRef::fromJson);
    // An absent flag counts as false, so a user object without it still decodes.
    out.deleted = core::json::optBool(object, "deleted").value_or(false);
    out.online = core::json::optBool(object, "online").value_or(false);
    out.lastSeenAt = core::json::timeIfString(object, "lastSeenAt");
    out.bot = core::json::optBool(object, "bot").value_or(false);
    return out;
}

Json PeerUser::toJson() const {
    Json out = Json::object();
    out["id"] = static_cast<std::int64_t>(id);
    out["displayName"] = core::json::fromQString(displayName);
    out["bio"] = core::json::fromQString(bio);
    // The key stays in the object even without an avatar, with null as its value.
    out["avatar"] = avatar ? avatar->toJson() : Json(nullptr);
    out["deleted"] = deleted;
    out["online"] = online;
    out["lastSeenAt"] = timeJson(lastSeenAt);
    // Written only when true. The reader takes an absent key as false, so leaving it out loses
    // nothing on a round trip.
    if (bot) {
        out["bot"] = true;
    }
    return out;
}

RoomMember RoomMember::fromJson(const Json& object) {
    core::json::requireObject(object, "RoomMember");
    RoomMember out;
    out.id = core::json::reqInt(object, "id");
    out.displayName = core::json::optString(object, "displayName");
    out.avatar = core::json::optObjectOf(object, "avatar", media::ImageRef::fromJson);
    out.role = memberRoleFromWire(core::json::enumText(object, "role"));
    out.left = core::json::optBool(object, "left").value_or(false);
    out.deleted = core::json::optBool(object, "deleted").value_or(false);
    return out;
}

Json RoomMember::toJson() const {
    Json out = Json::object();
    out["id"] = static_cast<std::int64_t>(id);
    out["displayName"] = core::json::fromQString(displayName);
    out["avatar"] = avatar ? avatar->toJson() : Json(nullptr);
    out["role"] = wireText(role);
    out["left"] = left;
    out["deleted"] = deleted;
    return out;
}

PinnedMessage PinnedMessage::fromJson(const Json& object) {
    core::json::requireObject(object, "PinnedMessage");
    PinnedMessage out;
    out.messageId = core::json::reqString(object, "messageId");
    out.seq = core::json::reqInt(object, "seq");
    out.pinnedBy = core::json::reqInt(object, "pinnedBy");
    out.pinnedAt = core::json::reqTime(object, "pinnedAt");
    out.threadRootId = core::json::optString(object, "threadRootId");
    return out;
}

Json PinnedMessage::toJson() const {
    Json out = Json::object();
    out["messageId"] = core::json::fromQString(messageId);
    out["seq"] = static_cast<std::int64_t>(seq);
    out["pinnedBy"] = static_cast<std::int64_t>(pinnedBy);
    out["pinnedAt"] = timeJson(pinnedAt);
    // The key is left out, not set to null, when the message has no thread root; fromJson reads an
    // absent key as none.
    if (threadRootId) {
        out["threadRootId"] = core::json::fromQString(*threadRootId);
    }
    return out;
}

LastMessagePreview LastMessagePreview::fromJson(const Json& object) {
    core::json::requireObject(object, "LastMessagePreview");
    LastMessagePreview out;
    out.seq = core::json::reqInt(object, "seq");
    out.senderId = core::json::reqInt(object, "senderId");
    out.kind = messageKindFromWire(core::json::strictEnumText(object, "kind"));
    out.system = core::json::optObjectOf(object, "system", SystemEvent::fromJson);
    out.text = core::json::optString(object, "text");
    out.media = core::json::objectList(object, "media", MediaSummary::fromJson);
    out.deleted = core::json::optBool(object, "deleted").value_or(false);
    out.createdAt = core::json::reqTime(object, "createdAt");
    return out;
}

Json LastMessagePreview::toJson() const {
    Json out = Json::object();
    out["seq"] = static_cast<std::int64_t>(seq);
    out["senderId"] = static_cast<std::int64_t>(senderId);
    out["kind"] = wireText(kind);
    // Left out when there is no system event, while text, media and deleted are written in every
    // case.
    if (system) {
        out["system"] = system->toJson();
    }
    out["text"] = core::json::fromQString(text);
    out["media"] = mediaSummariesJson(media);
    out["deleted"] = deleted;
    out["createdAt"] = timeJson(createdAt);
    return out;
}

ChatPrefs ChatPrefs::fromJson(const Json& object) {
    core::json::requireObject(object, "ChatPrefs");
    ChatPrefs out;
    // Read as text first so that a value of another type is still an error.
    if (core::json::optString(object, "pinnedAt")) {
        // Reached only when the key holds a text; otherwise pinnedAt keeps its empty default.
        // archivedAt follows the same two steps.
        out.pinnedAt = core::json::looseTime(object, "pinnedAt");
    }
    if (core::json::optString(object, "archivedAt")) {
        out.archivedAt = core::json::looseTime(object, "archivedAt");
    }
    out.markedUnread = core::json::optBool(object, "markedUnread").value_or(false);
    // Kept as the text that came in, with no parsing here, unlike the two times above.
    out.mutedUntil = core::json::optString(object, "mutedUntil");
    return out;
}

// Returns a changed copy and leaves this object as it was. An argument of nullopt means no change,
// and mutedUntil is carried over untouched. Setting either pin or archive clears the other.
// Archive is applied before pin, so when both are true the pin wins: with pinnedAt at T1 and now
// at T2, the archive step clears T1, then the pin step sets pinnedAt to T2 and clears archivedAt.
ChatPrefs ChatPrefs::copyWith(std::optional<bool> newMarkedUnread, core::Timestamp now,
                              std::optional<bool> pinned, std::optional<bool> archived) const {
    ChatPrefs out = *this;
    if (archived) {
        if (*archived) {
            // Archiving a chat that is already archived keeps its first time, so repeating the
            // request does not move it.
            if (!out.archivedAt) {
                out.archivedAt = now;
            }
            out.pinnedAt.reset();
        } else {
            // Unarchiving removes only the archive time; it does not bring back a pin that
            // archiving cleared.
            out.archivedAt.reset();
        }
    }
    if (pinned) {
        if (*pinned) {
            // An existing pin time is kept, unless the archive step above has just cleared it.
            if (!out.pinnedAt) {
                out.pinnedAt = now;
            }
            out.archivedAt.reset();
        } else {
            // Unpinning leaves the archive time as the step above left it.
            out.pinnedAt.reset();
        }
    }
    if (newMarkedUnread) {
        out.markedUnread = *newMarkedUnread;
    }
    return out;
}

// Writes the form that fromJsonText reads back. Both keys are present in every draft, with
// mentions as an empty array when there are none.
Json RoomDraft::toJson() const {
    Json out = Json::object();
    out["text"] = core::json::fromQString(text);
    Json list = Json::array();
    for (const DraftMention& m : mentions) {
        Json mention = Json::object();
        // These three keys must stay in step with fromJsonText, which drops a mention that lacks
        // one of them.
        mention["id"] = static_cast<std::int64_t>(m.userId);
        mention["label"] = core::json::fromQString(m.label);
        mention["start"] = static_cast<std::int64_t>(m.start);
        list.push_back(std::move(mention));
    }
    out["mentions"] = std::move(list);
    return out;
}

// Gives none only when the column itself is NULL; an empty text still yields a draft. Text that is
// not a JSON object with a string "text" becomes the draft as it stands, so hello and 42 both come
// back whole. From {"text":"hi","mentions":[{"id":7,"label":"Bo","start":0},{"id":8}]} comes the
// text hi with one mention, as the second lacks its label and start.
std::optional<RoomDraft> RoomDraft::fromJsonText(const std::optional<QString>& columnText) {
    if (!columnText) {
        return std::nullopt;
    }
    const QByteArray utf8 = columnText->toUtf8();
    // A failed parse becomes a null Json, so the object test below handles broken JSON and JSON of
    // another type in one path.
    const Json parsed = core::json::tryParse(utf8).value_or(Json());
    // Points into parsed, as do the member pointers below, so parsed has to stay alive and
    // unchanged until the draft is built.
    const Json* text = parsed.is_object() ? core::json::member(parsed, "text") : nullptr;
    if (!text || !text->is_string()) {
        // Not our draft JSON: the whole text is the draft.
        return RoomDraft{*columnText, {}};
    }
    RoomDraft out;
    out.text = core::json::toQString(*text);
    const Json* list = core::json::member(parsed, "mentions");
    // A missing or wrongly typed mentions value costs only the mentions; the text is kept.
    if (list && list->is_array()) {
        for (const Json& m : *list) {
            if (!m.is_object()) {
                continue;
            }
            const Json* id = core::json::member(m, "id");
            const Json* label = core::json::member(m, "label");
            const Json* start = core::json::member(m, "start");
            if (!id || !label || !start || !id->is_number() || !label->is_string() ||
                !start->is_number()) {
                continue;
            }
            // The try sits inside the loop so that one bad number loses one mention and not the
            // rest. Both conversions run before the element is added, so no half-filled mention
            // stays in the list.
            try {
                out.mentions.push_back({core::json::toInt(*id), core::json::toQString(*label),
                                        core::json::toInt(*start)});
            } catch (const core::JsonTypeError&) {
                // a number beyond 64 bits: skipped like any other broken mention
            }
        }
    }
    return out;
}

}  // namespace orbelin::chats
