/*
 * Converts the parts of a message, such as replies, polls, previews and system events, between
 * their records and JSON. Each fromJson checks the shape and fills a record, throwing where a
 * required member cannot be read, except for stickers, which come back as none. The fromJsonOrNull
 * forms forgive only a value that is not an object. On the way out, toJson leaves an absent
 * optional member out instead of writing null. Member order matters in the records whose stored
 * text is matched by its start.
 */
#include "core/base/json.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/message_parts.h"

#include <cmath>

namespace orbelin::chats {

using core::Json;

// Only the id is required, so a quote of a message without text or sender still reads.
ReplyPreview ReplyPreview::fromJson(const Json& object) {
    core::json::requireObject(object, "ReplyPreview");
    ReplyPreview out;
    out.id = core::json::reqString(object, "id");
    out.senderId = core::json::optInt(object, "senderId");
    out.text = core::json::optString(object, "text");
    out.media = core::json::objectList(object, "media", MediaSummary::fromJson);
    out.deleted = core::json::optBool(object, "deleted").value_or(false);
    return out;
}

Json ReplyPreview::toJson() const {
    Json out = Json::object();
    // Has to stay the first member: the store finds quotes of a message by matching the stored
    // text against the start {"id":"<id>", as replyQuotePrefix gives it.
    out["id"] = core::json::fromQString(id);
    if (senderId) {
        out["senderId"] = static_cast<std::int64_t>(*senderId);
    }
    if (text) {
        out["text"] = core::json::fromQString(*text);
    }
    // An empty list is left out, while the deleted flag below is written even when false.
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
    core::json::requireObject(object, "ReactionCount");
    return {core::json::reqString(object, "emoji"), core::json::reqInt(object, "count"),
            core::json::isTrue(object, "me")};
}

Json ReactionCount::toJson() const {
    Json out = Json::object();
    out["emoji"] = core::json::fromQString(emoji);
    out["count"] = static_cast<std::int64_t>(count);
    out["me"] = me;
    return out;
}

// Null means no reactions. Otherwise the list is read whole or not at all: in
// [{"emoji":"x","count":2}, 5] the second element throws and the first is lost with it.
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

// Only url is required. A missing title, description or site name becomes an empty text, not an
// absent one, so toJson writes these three every time.
LinkPreview LinkPreview::fromJson(const Json& object) {
    core::json::requireObject(object, "LinkPreview");
    LinkPreview out;
    out.url = core::json::reqString(object, "url");
    out.title = core::json::optString(object, "title").value_or(QString());
    out.description = core::json::optString(object, "description").value_or(QString());
    out.siteName = core::json::optString(object, "siteName").value_or(QString());
    out.imageId = core::json::optString(object, "imageId");
    if (const Json* image = core::json::member(object, "image"); image && image->is_object()) {
        // The preview's own imageId wins over the id inside image. The id is taken before the
        // picture is read, so {"image":{"id":"a7"}} keeps a7 even if MediaItem::fromJson then
        // refuses the object.
        if (!out.imageId) {
            if (const Json* id = core::json::member(*image, "id"); id && id->is_string()) {
                out.imageId = core::json::toQString(*id);
            }
        }
        // A preview stays usable without its picture.
        try {
            out.image = MediaItem::fromJson(*image, ChatMediaKind::image);
        } catch (const core::JsonTypeError&) {
            // Only a JsonTypeError is absorbed here; another exception still leaves fromJson.
            out.image.reset();
        }
    }
    out.imageUrl = core::json::optString(object, "imageUrl");
    out.token = core::json::optString(object, "token");
    return out;
}

// An object without a url still throws, so a caller wanting none for every bad preview has to
// catch that itself.
std::optional<LinkPreview> LinkPreview::fromJsonOrNull(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    return fromJson(value);
}

// The short form: it carries imageId and token but neither image nor imageUrl, even when they are
// set. Reading it back therefore gives a preview that knows its picture's id but holds no picture.
Json LinkPreview::toJson() const {
    Json out = Json::object();
    out["url"] = core::json::fromQString(url);
    out["title"] = core::json::fromQString(title);
    out["description"] = core::json::fromQString(description);
    out["siteName"] = core::json::fromQString(siteName);
    if (imageId) {
        out["imageId"] = core::json::fromQString(*imageId);
    }
    if (token) {
        out["token"] = core::json::fromQString(*token);
    }
    return out;
}

// Extends the short form, so a member added to toJson appears here too. The extra column stores
// this form to keep the picture.
Json LinkPreview::toFullJson() const {
    Json out = toJson();
    if (image) {
        out["image"] = image->toJson();
    }
    if (imageUrl) {
        out["imageUrl"] = core::json::fromQString(*imageUrl);
    }
    return out;
}

// One option that is not a text refuses the whole poll, because results are counted per option and
// dropping one would shift those after it. An empty list is accepted.
Poll Poll::fromJson(const Json& object) {
    core::json::requireObject(object, "Poll");
    Poll out;
    out.question = core::json::reqString(object, "question");
    const Json* options = core::json::member(object, "options");
    if (!options) {
        // Relies on keyError not returning, as the pointer is dereferenced right after.
        core::json::keyError("options", "is missing");
    }
    if (!options->is_array()) {
        core::json::keyError("options", "is not a list");
    }
    out.options.reserve(static_cast<qsizetype>(options->size()));
    for (const Json& option : *options) {
        if (!option.is_string()) {
            core::json::keyError("options", "holds a non-text element");
        }
        out.options.push_back(core::json::toQString(option));
    }
    out.multiple = core::json::isTrue(object, "multiple");
    out.anonymous = core::json::isTrue(object, "anonymous");
    return out;
}

Json Poll::toJson() const {
    Json out = Json::object();
    out["question"] = core::json::fromQString(question);
    Json list = Json::array();
    for (const QString& option : options) {
        list.push_back(core::json::fromQString(option));
    }
    out["options"] = std::move(list);
    out["multiple"] = multiple;
    out["anonymous"] = anonymous;
    return out;
}

// The total is taken as given, or 0 when absent; it is not summed from counts.
PollResults PollResults::fromJson(const Json& object) {
    core::json::requireObject(object, "PollResults");
    PollResults out;
    out.counts = core::json::intList(object, "counts");
    out.total = core::json::optInt(object, "total").value_or(0);
    out.mine = core::json::intList(object, "mine");
    out.closed = core::json::isTrue(object, "closed");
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
    out["counts"] = core::json::fromIntList(counts);
    out["total"] = static_cast<std::int64_t>(total);
    out["mine"] = core::json::fromIntList(mine);
    out["closed"] = closed;
    return out;
}

// One zero per option: 3 gives counts {0, 0, 0}. A negative count is raised to 0 first, since -1
// cast to size_t would ask for an enormous list.
PollResults PollResults::empty(qsizetype optionCount) {
    PollResults out;
    out.counts.assign(static_cast<std::size_t>(std::max<qsizetype>(optionCount, 0)), 0);
    return out;
}

// The name comes from "name", or from "displayName" where that is absent. toJson writes only
// "name", so a stored contact is read back through the first key.
SharedContact SharedContact::fromJson(const Json& object) {
    core::json::requireObject(object, "SharedContact");
    SharedContact out;
    out.userId = core::json::reqInt(object, "userId");
    out.name = core::json::optString(object, "name");
    if (!out.name) {
        out.name = core::json::optString(object, "displayName");
    }
    out.avatar = core::json::optObjectOf(object, "avatar", media::ImageRef::fromJson);
    return out;
}

Json SharedContact::toJson() const {
    Json out = Json::object();
    out["userId"] = static_cast<std::int64_t>(userId);
    if (name) {
        out["name"] = core::json::fromQString(*name);
    }
    if (avatar) {
        out["avatar"] = avatar->toJson();
    }
    return out;
}

namespace {

// Keeps five decimals, about a metre of latitude: 12.3456789 becomes 1234567.89, rounds to 1234568
// and gives 12.34568.
double roundTo5(double value) {
    return std::round(value * 100000.0) / 100000.0;
}

}  // namespace

// Both the rounding and the label rule live here, so a location read by fromJson follows them too.
// A label "  Cafe " is kept as "Cafe", and one of spaces alone counts as no label.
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
    core::json::requireObject(object, "SharedLocation");
    const double latitude = core::json::reqDouble(object, "lat");
    const double longitude = core::json::reqDouble(object, "lng");
    return SharedLocation(latitude, longitude, core::json::optString(object, "label"));
}

Json SharedLocation::toJson() const {
    Json out = Json::object();
    out["lat"] = lat;
    out["lng"] = lng;
    if (label) {
        out["label"] = core::json::fromQString(*label);
    }
    return out;
}

// Both pack and id must be texts, otherwise there is no sticker. A wrong shape gives none instead
// of throwing, which lets ChatMessage::fromJson pass in whatever value it finds.
std::optional<StickerRef> StickerRef::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json* pack = core::json::member(value, "pack");
    const Json* id = core::json::member(value, "id");
    if (!pack || !id || !pack->is_string() || !id->is_string()) {
        return std::nullopt;
    }
    return StickerRef{core::json::toQString(*pack), core::json::toQString(*id)};
}

Json StickerRef::toJson() const {
    Json out = Json::object();
    out["pack"] = core::json::fromQString(pack);
    out["id"] = core::json::fromQString(id);
    return out;
}

// No single member is required: an empty object reads as a VOICE call of 0 seconds, outside a
// group.
CallEvent CallEvent::fromJson(const Json& object) {
    core::json::requireObject(object, "CallEvent");
    CallEvent out;
    out.id = core::json::optString(object, "id").value_or(QString());
    out.kind = core::json::optString(object, "kind").value_or(QStringLiteral("VOICE"));
    out.endReason = core::json::optString(object, "endReason").value_or(QString());
    out.durationS = core::json::optInt(object, "durationS").value_or(0);
    out.group = core::json::isTrue(object, "group");
    out.people = core::json::optInt(object, "people").value_or(0);
    return out;
}

Json CallEvent::toJson() const {
    Json out = Json::object();
    out["id"] = core::json::fromQString(id);
    out["kind"] = core::json::fromQString(kind);
    out["endReason"] = core::json::fromQString(endReason);
    out["durationS"] = static_cast<std::int64_t>(durationS);
    // The number of people is written only for a group call, so a record with group false and
    // people 3 reads back with people 0.
    if (group) {
        out["group"] = true;
        out["people"] = static_cast<std::int64_t>(people);
    }
    return out;
}

// Type and actor are required, while the call part is read loosely.
SystemEvent SystemEvent::fromJson(const Json& object) {
    core::json::requireObject(object, "SystemEvent");
    SystemEvent out;
    out.type = core::json::reqString(object, "type");
    out.actor = core::json::reqInt(object, "actor");
    out.targets = core::json::intList(object, "targets");
    out.call = core::json::looseObjectOf(object, "call", CallEvent::fromJson);
    out.messageId = core::json::optString(object, "messageId");
    out.disappearAfter = core::json::optInt(object, "disappearAfter");
    return out;
}

Json SystemEvent::toJson() const {
    Json out = Json::object();
    out["type"] = core::json::fromQString(type);
    out["actor"] = static_cast<std::int64_t>(actor);
    out["targets"] = core::json::fromIntList(targets);
    if (call) {
        out["call"] = call->toJson();
    }
    if (messageId) {
        out["messageId"] = core::json::fromQString(*messageId);
    }
    if (disappearAfter) {
        out["disappearAfter"] = static_cast<std::int64_t>(*disappearAfter);
    }
    return out;
}

// Client id, text and creation time are required, as an edit waiting to be sent is of no use
// without them.
PendingEdit PendingEdit::fromJson(const Json& object) {
    core::json::requireObject(object, "PendingEdit");
    PendingEdit out;
    out.clientId = core::json::reqString(object, "clientId");
    out.text = core::json::reqString(object, "text");
    out.mentions = core::json::intList(object, "mentions");
    out.createdAt = core::json::reqTime(object, "createdAt");
    return out;
}

Json PendingEdit::toJson() const {
    Json out = Json::object();
    // Has to stay first, like the id of a reply: pendingEditPrefix matches stored edits by the
    // start {"clientId":"<id>".
    out["clientId"] = core::json::fromQString(clientId);
    out["text"] = core::json::fromQString(text);
    if (!mentions.empty()) {
        out["mentions"] = core::json::fromIntList(mentions);
    }
    out["createdAt"] = timeJson(createdAt);
    return out;
}

// No member is required. lastReplyAt is parsed into a time, but changedAt stays the text it came
// as, so toJson writes it back unchanged.
ThreadInfo ThreadInfo::fromJson(const Json& object) {
    core::json::requireObject(object, "ThreadInfo");
    ThreadInfo out;
    out.replies = core::json::optInt(object, "replies").value_or(0);
    out.lastReplyAt = core::json::looseTime(object, "lastReplyAt");
    out.participants = core::json::intList(object, "participants");
    out.changedAt = core::json::optString(object, "changedAt");
    out.unread = core::json::optInt(object, "unread").value_or(0);
    out.following = core::json::isTrue(object, "following");
    return out;
}

std::optional<ThreadInfo> ThreadInfo::fromJsonOrNull(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    return fromJson(value);
}

// Counts, participants and the flag are written even at zero, empty or false: a record with only
// replies set to 2 gives {"replies":2,"participants":[],"unread":0,"following":false}.
Json ThreadInfo::toJson() const {
    Json out = Json::object();
    out["replies"] = static_cast<std::int64_t>(replies);
    if (lastReplyAt) {
        out["lastReplyAt"] = timeJson(*lastReplyAt);
    }
    out["participants"] = core::json::fromIntList(participants);
    if (changedAt) {
        out["changedAt"] = core::json::fromQString(*changedAt);
    }
    out["unread"] = static_cast<std::int64_t>(unread);
    out["following"] = following;
    return out;
}

}  // namespace orbelin::chats
