/*
 * Builds one ChatMessage from a parsed JSON object, taking the room id from the caller. Members
 * are read in turn, and a refusal throws out of the whole read, which the page reader turns into
 * one skipped message. Contact and location first pass local guards, so an unusable one is dropped
 * instead of costing the message. The one-pass page reader must give the same result for the same
 * text, so a key added here also needs its entry in that reader's key table, which passes over
 * unlisted keys.
 */
#include "core/base/json.h"
#include "features/chats/data/records/chat_message.h"

namespace orbelin::chats {

using core::Json;

namespace {

// Tests userId before SharedContact::fromJson requires it, so {"contact":{"name":"A"}} gives a
// message without a contact.
std::optional<SharedContact> contactOf(const Json& object) {
    const Json* v = core::json::member(object, "contact");
    if (!v || !v->is_object()) {
        return std::nullopt;
    }
    const Json* userId = core::json::member(*v, "userId");
    if (!userId || !userId->is_number()) {
        return std::nullopt;
    }
    return SharedContact::fromJson(*v);
}

// Both coordinates must be numbers: {"lat":1.5} alone gives no location, not a half-filled one.
std::optional<SharedLocation> locationOf(const Json& object) {
    const Json* v = core::json::member(object, "location");
    if (!v || !v->is_object()) {
        return std::nullopt;
    }
    const Json* lat = core::json::member(*v, "lat");
    const Json* lng = core::json::member(*v, "lng");
    if (!lat || !lng || !lat->is_number() || !lng->is_number()) {
        return std::nullopt;
    }
    return SharedLocation::fromJson(*v);
}

}  // namespace

ChatMessage ChatMessage::fromJson(const Json& object, qint64 roomId) {
    core::json::requireObject(object, "ChatMessage");
    ChatMessage m;
    m.id = core::json::reqString(object, "id");
    m.roomId = roomId;
    m.seq = core::json::reqInt(object, "seq");
    m.senderId = core::json::reqInt(object, "senderId");
    m.clientId = core::json::reqString(object, "clientId");
    m.kind = messageKindFromWire(core::json::strictEnumText(object, "kind"));
    m.system = core::json::optObjectOf(object, "system", SystemEvent::fromJson);
    m.text = core::json::optString(object, "text");
    m.media = core::json::objectList(object, "media",
                                     [](const Json& item) { return MediaItem::fromJson(item); });
    m.replyTo = core::json::optObjectOf(object, "replyTo", ReplyPreview::fromJson);
    m.mentions = core::json::intList(object, "mentions");
    m.mentionAll = core::json::isTrue(object, "mentionAll");
    m.deleted = core::json::optBool(object, "deleted").value_or(false);
    m.forwarded = core::json::optBool(object, "forwarded").value_or(false);
    m.createdAt = core::json::reqTime(object, "createdAt");
    // Not read from the object: what arrives through this reader counts as sent.
    m.status = MessageStatus::sent;
    m.editedAt = core::json::timeIfString(object, "editedAt");
    m.reactions = core::json::objectList(object, "reactions", ReactionCount::fromJson);
    m.preview = core::json::looseObjectOf(object, "preview", LinkPreview::fromJson);
    m.poll = core::json::looseObjectOf(object, "poll", Poll::fromJson);
    // The JSON key is "results", unlike the field's name.
    m.pollResults = core::json::looseObjectOf(object, "results", PollResults::fromJson);
    m.contact = contactOf(object);
    m.location = locationOf(object);
    // Only "deleted": true hides the sticker; the deleted flag itself is read strictly above.
    if (!core::json::isTrue(object, "deleted")) {
        // Needs no guard like contactOf, since StickerRef::fromJson itself gives none for a value
        // it cannot use.
        if (const Json* sticker = core::json::member(object, "sticker")) {
            m.sticker = StickerRef::fromJson(*sticker);
        }
    }
    m.expiresAt = core::json::looseTime(object, "expiresAt");
    m.threadRootId = core::json::optString(object, "threadRootId");
    m.thread = core::json::looseObjectOf(object, "thread", ThreadInfo::fromJson);
    return m;
}

}  // namespace orbelin::chats
