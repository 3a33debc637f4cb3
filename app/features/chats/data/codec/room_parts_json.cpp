#include "features/chats/data/codec/json_read.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/room_parts.h"

namespace orbelin::chats {

using detail::Json;

namespace {

Json mediaSummariesJson(const std::vector<MediaSummary>& media) {
    Json list = Json::array();
    for (const MediaSummary& m : media) {
        list.push_back(m.toJson());
    }
    return list;
}

}  // namespace

PeerUser PeerUser::fromJson(const Json& object) {
    detail::requireObject(object, "PeerUser");
    PeerUser out;
    out.id = detail::reqNumber(object, "id");
    out.displayName = detail::optText(object, "displayName");
    out.bio = detail::optText(object, "bio");
    out.avatar = detail::mapOrNull(object, "avatar", ImageRef::fromJson);
    out.deleted = detail::optFlag(object, "deleted");
    out.online = detail::optFlag(object, "online");
    out.lastSeenAt = detail::timeIfText(object, "lastSeenAt");
    out.bot = detail::optFlag(object, "bot");
    return out;
}

Json PeerUser::toJson() const {
    Json out = Json::object();
    out["id"] = static_cast<std::int64_t>(id);
    out["displayName"] = detail::textJson(displayName);
    out["bio"] = detail::textJson(bio);
    out["avatar"] = avatar ? avatar->toJson() : Json(nullptr);
    out["deleted"] = deleted;
    out["online"] = online;
    out["lastSeenAt"] = timeJson(lastSeenAt);
    if (bot) {
        out["bot"] = true;
    }
    return out;
}

RoomMember RoomMember::fromJson(const Json& object) {
    detail::requireObject(object, "RoomMember");
    RoomMember out;
    out.id = detail::reqNumber(object, "id");
    out.displayName = detail::optText(object, "displayName");
    out.avatar = detail::mapOrNull(object, "avatar", ImageRef::fromJson);
    out.role = memberRoleFromWire(detail::enumText(object, "role"));
    out.left = detail::optFlag(object, "left");
    out.deleted = detail::optFlag(object, "deleted");
    return out;
}

Json RoomMember::toJson() const {
    Json out = Json::object();
    out["id"] = static_cast<std::int64_t>(id);
    out["displayName"] = detail::textJson(displayName);
    out["avatar"] = avatar ? avatar->toJson() : Json(nullptr);
    out["role"] = wireText(role);
    out["left"] = left;
    out["deleted"] = deleted;
    return out;
}

PinnedMessage PinnedMessage::fromJson(const Json& object) {
    detail::requireObject(object, "PinnedMessage");
    PinnedMessage out;
    out.messageId = detail::reqText(object, "messageId");
    out.seq = detail::reqNumber(object, "seq");
    out.pinnedBy = detail::reqNumber(object, "pinnedBy");
    out.pinnedAt = detail::reqTime(object, "pinnedAt");
    out.threadRootId = detail::optText(object, "threadRootId");
    return out;
}

Json PinnedMessage::toJson() const {
    Json out = Json::object();
    out["messageId"] = detail::textJson(messageId);
    out["seq"] = static_cast<std::int64_t>(seq);
    out["pinnedBy"] = static_cast<std::int64_t>(pinnedBy);
    out["pinnedAt"] = timeJson(pinnedAt);
    if (threadRootId) {
        out["threadRootId"] = detail::textJson(*threadRootId);
    }
    return out;
}

LastMessagePreview LastMessagePreview::fromJson(const Json& object) {
    detail::requireObject(object, "LastMessagePreview");
    LastMessagePreview out;
    out.seq = detail::reqNumber(object, "seq");
    out.senderId = detail::reqNumber(object, "senderId");
    out.kind = messageKindFromWire(detail::enumText(object, "kind"));
    out.system = detail::mapOrNull(object, "system", SystemEvent::fromJson);
    out.text = detail::optText(object, "text");
    out.media = detail::objectList(object, "media", MediaSummary::fromJson);
    out.deleted = detail::optFlag(object, "deleted");
    out.createdAt = detail::reqTime(object, "createdAt");
    return out;
}

Json LastMessagePreview::toJson() const {
    Json out = Json::object();
    out["seq"] = static_cast<std::int64_t>(seq);
    out["senderId"] = static_cast<std::int64_t>(senderId);
    out["kind"] = wireText(kind);
    if (system) {
        out["system"] = system->toJson();
    }
    out["text"] = detail::textJson(text);
    out["media"] = mediaSummariesJson(media);
    out["deleted"] = deleted;
    out["createdAt"] = timeJson(createdAt);
    return out;
}

ChatPrefs ChatPrefs::fromJson(const Json& object) {
    detail::requireObject(object, "ChatPrefs");
    ChatPrefs out;
    // Read as text first so that a value of another type is still an error.
    if (detail::optText(object, "pinnedAt")) {
        out.pinnedAt = detail::tolerantTime(object, "pinnedAt");
    }
    if (detail::optText(object, "archivedAt")) {
        out.archivedAt = detail::tolerantTime(object, "archivedAt");
    }
    out.markedUnread = detail::optFlag(object, "markedUnread");
    out.mutedUntil = detail::optText(object, "mutedUntil");
    return out;
}

ChatPrefs ChatPrefs::copyWith(std::optional<bool> newMarkedUnread, core::Timestamp now,
                              std::optional<bool> pinned, std::optional<bool> archived) const {
    ChatPrefs out = *this;
    if (archived) {
        if (*archived) {
            if (!out.archivedAt) {
                out.archivedAt = now;
            }
            out.pinnedAt.reset();
        } else {
            out.archivedAt.reset();
        }
    }
    if (pinned) {
        if (*pinned) {
            if (!out.pinnedAt) {
                out.pinnedAt = now;
            }
            out.archivedAt.reset();
        } else {
            out.pinnedAt.reset();
        }
    }
    if (newMarkedUnread) {
        out.markedUnread = *newMarkedUnread;
    }
    return out;
}

Json RoomDraft::toJson() const {
    Json out = Json::object();
    out["text"] = detail::textJson(text);
    Json list = Json::array();
    for (const DraftMention& m : mentions) {
        Json mention = Json::object();
        mention["id"] = static_cast<std::int64_t>(m.userId);
        mention["label"] = detail::textJson(m.label);
        mention["start"] = static_cast<std::int64_t>(m.start);
        list.push_back(std::move(mention));
    }
    out["mentions"] = std::move(list);
    return out;
}

std::optional<RoomDraft> RoomDraft::fromJsonText(const std::optional<QString>& columnText) {
    if (!columnText) {
        return std::nullopt;
    }
    const QByteArray utf8 = columnText->toUtf8();
    const Json parsed = core::json::tryParse(utf8).value_or(Json());
    const Json* text = parsed.is_object() ? detail::member(parsed, "text") : nullptr;
    if (!text || !text->is_string()) {
        // Not our draft JSON: the whole text is the draft.
        return RoomDraft{*columnText, {}};
    }
    RoomDraft out;
    out.text = detail::textOf(*text);
    const Json* list = detail::member(parsed, "mentions");
    if (list && list->is_array()) {
        for (const Json& m : *list) {
            if (!m.is_object()) {
                continue;
            }
            const Json* id = detail::member(m, "id");
            const Json* label = detail::member(m, "label");
            const Json* start = detail::member(m, "start");
            if (!id || !label || !start || !id->is_number() || !label->is_string() ||
                !start->is_number()) {
                continue;
            }
            try {
                out.mentions.push_back({detail::numberOf(*id, "id"), detail::textOf(*label),
                                        detail::numberOf(*start, "start")});
            } catch (const core::JsonTypeError&) {
                // a number beyond 64 bits: skipped like any other broken mention
            }
        }
    }
    return out;
}

}  // namespace orbelin::chats
