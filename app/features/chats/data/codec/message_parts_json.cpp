#include "features/chats/data/codec/json_read.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/message_parts.h"

#include <cmath>

namespace orbelin::chats {

using detail::Json;

ReplyPreview ReplyPreview::fromJson(const Json& object) {
    detail::requireObject(object, "ReplyPreview");
    ReplyPreview out;
    out.id = detail::reqText(object, "id");
    out.senderId = detail::optNumber(object, "senderId");
    out.text = detail::optText(object, "text");
    out.media = detail::objectList(object, "media", MediaSummary::fromJson);
    out.deleted = detail::optFlag(object, "deleted");
    return out;
}

Json ReplyPreview::toJson() const {
    Json out = Json::object();
    out["id"] = detail::textJson(id);
    if (senderId) {
        out["senderId"] = static_cast<std::int64_t>(*senderId);
    }
    if (text) {
        out["text"] = detail::textJson(*text);
    }
    if (!media.empty()) {
        Json list = Json::array();
        for (const MediaSummary& m : media) {
            list.push_back(m.toJson());
        }
        out["media"] = std::move(list);
    }
    out["deleted"] = deleted;
    return out;
}

ReactionCount ReactionCount::fromJson(const Json& object) {
    detail::requireObject(object, "ReactionCount");
    return {detail::reqText(object, "emoji"), detail::reqNumber(object, "count"),
            detail::flag(object, "me")};
}

Json ReactionCount::toJson() const {
    Json out = Json::object();
    out["emoji"] = detail::textJson(emoji);
    out["count"] = static_cast<std::int64_t>(count);
    out["me"] = me;
    return out;
}

std::vector<ReactionCount> parseReactions(const Json& value) {
    if (value.is_null()) {
        return {};
    }
    if (!value.is_array()) {
        throw core::JsonTypeError("reactions JSON is not a list");
    }
    std::vector<ReactionCount> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        if (!element.is_object()) {
            throw core::JsonTypeError("reactions JSON holds a non-object element");
        }
        out.push_back(ReactionCount::fromJson(element));
    }
    return out;
}

LinkPreview LinkPreview::fromJson(const Json& object) {
    detail::requireObject(object, "LinkPreview");
    LinkPreview out;
    out.url = detail::reqText(object, "url");
    out.title = detail::optText(object, "title").value_or(QString());
    out.description = detail::optText(object, "description").value_or(QString());
    out.siteName = detail::optText(object, "siteName").value_or(QString());
    out.imageId = detail::optText(object, "imageId");
    if (const Json* image = detail::member(object, "image"); image && image->is_object()) {
        if (!out.imageId) {
            if (const Json* id = detail::member(*image, "id"); id && id->is_string()) {
                out.imageId = detail::textOf(*id);
            }
        }
        // A preview stays usable without its picture.
        try {
            out.image = MediaItem::fromJson(*image, ChatMediaKind::image);
        } catch (const core::JsonTypeError&) {
            out.image.reset();
        }
    }
    out.imageUrl = detail::optText(object, "imageUrl");
    out.token = detail::optText(object, "token");
    return out;
}

std::optional<LinkPreview> LinkPreview::fromJsonOrNull(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    return fromJson(value);
}

Json LinkPreview::toJson() const {
    Json out = Json::object();
    out["url"] = detail::textJson(url);
    out["title"] = detail::textJson(title);
    out["description"] = detail::textJson(description);
    out["siteName"] = detail::textJson(siteName);
    if (imageId) {
        out["imageId"] = detail::textJson(*imageId);
    }
    if (token) {
        out["token"] = detail::textJson(*token);
    }
    return out;
}

Json LinkPreview::toFullJson() const {
    Json out = toJson();
    if (image) {
        out["image"] = image->toJson();
    }
    if (imageUrl) {
        out["imageUrl"] = detail::textJson(*imageUrl);
    }
    return out;
}

Poll Poll::fromJson(const Json& object) {
    detail::requireObject(object, "Poll");
    Poll out;
    out.question = detail::reqText(object, "question");
    const Json* options = detail::member(object, "options");
    if (!options) {
        detail::fail("options", "is missing");
    }
    if (!options->is_array()) {
        detail::fail("options", "is not a list");
    }
    out.options.reserve(static_cast<qsizetype>(options->size()));
    for (const Json& option : *options) {
        if (!option.is_string()) {
            detail::fail("options", "holds a non-text element");
        }
        out.options.push_back(detail::textOf(option));
    }
    out.multiple = detail::flag(object, "multiple");
    out.anonymous = detail::flag(object, "anonymous");
    return out;
}

Json Poll::toJson() const {
    Json out = Json::object();
    out["question"] = detail::textJson(question);
    Json list = Json::array();
    for (const QString& option : options) {
        list.push_back(detail::textJson(option));
    }
    out["options"] = std::move(list);
    out["multiple"] = multiple;
    out["anonymous"] = anonymous;
    return out;
}

PollResults PollResults::fromJson(const Json& object) {
    detail::requireObject(object, "PollResults");
    PollResults out;
    out.counts = detail::numberList(object, "counts");
    out.total = detail::optNumber(object, "total").value_or(0);
    out.mine = detail::numberList(object, "mine");
    out.closed = detail::flag(object, "closed");
    return out;
}

std::optional<PollResults> PollResults::fromJsonOrNull(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    return fromJson(value);
}

Json PollResults::toJson() const {
    Json out = Json::object();
    out["counts"] = detail::numberListJson(counts);
    out["total"] = static_cast<std::int64_t>(total);
    out["mine"] = detail::numberListJson(mine);
    out["closed"] = closed;
    return out;
}

PollResults PollResults::empty(qsizetype optionCount) {
    PollResults out;
    out.counts.assign(static_cast<std::size_t>(std::max<qsizetype>(optionCount, 0)), 0);
    return out;
}

SharedContact SharedContact::fromJson(const Json& object) {
    detail::requireObject(object, "SharedContact");
    SharedContact out;
    out.userId = detail::reqNumber(object, "userId");
    out.name = detail::optText(object, "name");
    if (!out.name) {
        out.name = detail::optText(object, "displayName");
    }
    out.avatar = detail::mapOrNull(object, "avatar", media::ImageRef::fromJson);
    return out;
}

Json SharedContact::toJson() const {
    Json out = Json::object();
    out["userId"] = static_cast<std::int64_t>(userId);
    if (name) {
        out["name"] = detail::textJson(*name);
    }
    if (avatar) {
        out["avatar"] = avatar->toJson();
    }
    return out;
}

namespace {

double roundTo5(double value) {
    return std::round(value * 100000.0) / 100000.0;
}

}  // namespace

SharedLocation::SharedLocation(double latitude, double longitude, std::optional<QString> placeLabel)
    : lat(roundTo5(latitude)), lng(roundTo5(longitude)) {
    if (placeLabel) {
        QString trimmed = placeLabel->trimmed();
        if (!trimmed.isEmpty()) {
            label = std::move(trimmed);
        }
    }
}

SharedLocation SharedLocation::fromJson(const Json& object) {
    detail::requireObject(object, "SharedLocation");
    const double latitude = detail::reqReal(object, "lat");
    const double longitude = detail::reqReal(object, "lng");
    return SharedLocation(latitude, longitude, detail::optText(object, "label"));
}

Json SharedLocation::toJson() const {
    Json out = Json::object();
    out["lat"] = lat;
    out["lng"] = lng;
    if (label) {
        out["label"] = detail::textJson(*label);
    }
    return out;
}

std::optional<StickerRef> StickerRef::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json* pack = detail::member(value, "pack");
    const Json* id = detail::member(value, "id");
    if (!pack || !id || !pack->is_string() || !id->is_string()) {
        return std::nullopt;
    }
    return StickerRef{detail::textOf(*pack), detail::textOf(*id)};
}

Json StickerRef::toJson() const {
    Json out = Json::object();
    out["pack"] = detail::textJson(pack);
    out["id"] = detail::textJson(id);
    return out;
}

CallEvent CallEvent::fromJson(const Json& object) {
    detail::requireObject(object, "CallEvent");
    CallEvent out;
    out.id = detail::optText(object, "id").value_or(QString());
    out.kind = detail::optText(object, "kind").value_or(QStringLiteral("VOICE"));
    out.endReason = detail::optText(object, "endReason").value_or(QString());
    out.durationS = detail::optNumber(object, "durationS").value_or(0);
    out.group = detail::flag(object, "group");
    out.people = detail::optNumber(object, "people").value_or(0);
    return out;
}

Json CallEvent::toJson() const {
    Json out = Json::object();
    out["id"] = detail::textJson(id);
    out["kind"] = detail::textJson(kind);
    out["endReason"] = detail::textJson(endReason);
    out["durationS"] = static_cast<std::int64_t>(durationS);
    if (group) {
        out["group"] = true;
        out["people"] = static_cast<std::int64_t>(people);
    }
    return out;
}

SystemEvent SystemEvent::fromJson(const Json& object) {
    detail::requireObject(object, "SystemEvent");
    SystemEvent out;
    out.type = detail::reqText(object, "type");
    out.actor = detail::reqNumber(object, "actor");
    out.targets = detail::numberList(object, "targets");
    out.call = detail::mapOrNone(object, "call", CallEvent::fromJson);
    out.messageId = detail::optText(object, "messageId");
    out.disappearAfter = detail::optNumber(object, "disappearAfter");
    return out;
}

Json SystemEvent::toJson() const {
    Json out = Json::object();
    out["type"] = detail::textJson(type);
    out["actor"] = static_cast<std::int64_t>(actor);
    out["targets"] = detail::numberListJson(targets);
    if (call) {
        out["call"] = call->toJson();
    }
    if (messageId) {
        out["messageId"] = detail::textJson(*messageId);
    }
    if (disappearAfter) {
        out["disappearAfter"] = static_cast<std::int64_t>(*disappearAfter);
    }
    return out;
}

PendingEdit PendingEdit::fromJson(const Json& object) {
    detail::requireObject(object, "PendingEdit");
    PendingEdit out;
    out.clientId = detail::reqText(object, "clientId");
    out.text = detail::reqText(object, "text");
    out.mentions = detail::numberList(object, "mentions");
    out.createdAt = detail::reqTime(object, "createdAt");
    return out;
}

Json PendingEdit::toJson() const {
    Json out = Json::object();
    out["clientId"] = detail::textJson(clientId);
    out["text"] = detail::textJson(text);
    if (!mentions.empty()) {
        out["mentions"] = detail::numberListJson(mentions);
    }
    out["createdAt"] = timeJson(createdAt);
    return out;
}

ThreadInfo ThreadInfo::fromJson(const Json& object) {
    detail::requireObject(object, "ThreadInfo");
    ThreadInfo out;
    out.replies = detail::optNumber(object, "replies").value_or(0);
    out.lastReplyAt = detail::tolerantTime(object, "lastReplyAt");
    out.participants = detail::numberList(object, "participants");
    out.changedAt = detail::optText(object, "changedAt");
    out.unread = detail::optNumber(object, "unread").value_or(0);
    out.following = detail::flag(object, "following");
    return out;
}

std::optional<ThreadInfo> ThreadInfo::fromJsonOrNull(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    return fromJson(value);
}

Json ThreadInfo::toJson() const {
    Json out = Json::object();
    out["replies"] = static_cast<std::int64_t>(replies);
    if (lastReplyAt) {
        out["lastReplyAt"] = timeJson(*lastReplyAt);
    }
    out["participants"] = detail::numberListJson(participants);
    if (changedAt) {
        out["changedAt"] = detail::textJson(*changedAt);
    }
    out["unread"] = static_cast<std::int64_t>(unread);
    out["following"] = following;
    return out;
}

}  // namespace orbelin::chats
