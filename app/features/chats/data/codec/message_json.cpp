#include "features/chats/data/codec/json_read.h"
#include "features/chats/data/records/chat_message.h"

namespace orbelin::chats {

using detail::Json;

namespace {

std::optional<SharedContact> contactOf(const Json& object) {
    const Json* v = detail::member(object, "contact");
    if (!v || !v->is_object()) {
        return std::nullopt;
    }
    const Json* userId = detail::member(*v, "userId");
    if (!userId || !userId->is_number()) {
        return std::nullopt;
    }
    return SharedContact::fromJson(*v);
}

std::optional<SharedLocation> locationOf(const Json& object) {
    const Json* v = detail::member(object, "location");
    if (!v || !v->is_object()) {
        return std::nullopt;
    }
    const Json* lat = detail::member(*v, "lat");
    const Json* lng = detail::member(*v, "lng");
    if (!lat || !lng || !lat->is_number() || !lng->is_number()) {
        return std::nullopt;
    }
    return SharedLocation::fromJson(*v);
}

}  // namespace

ChatMessage ChatMessage::fromJson(const Json& object, qint64 roomId) {
    detail::requireObject(object, "ChatMessage");
    ChatMessage m;
    m.id = detail::reqText(object, "id");
    m.roomId = roomId;
    m.seq = detail::reqNumber(object, "seq");
    m.senderId = detail::reqNumber(object, "senderId");
    m.clientId = detail::reqText(object, "clientId");
    m.kind = messageKindFromWire(detail::enumText(object, "kind"));
    m.system = detail::mapOrNull(object, "system", SystemEvent::fromJson);
    m.text = detail::optText(object, "text");
    m.media = detail::objectList(object, "media",
                                 [](const Json& item) { return MediaItem::fromJson(item); });
    m.replyTo = detail::mapOrNull(object, "replyTo", ReplyPreview::fromJson);
    m.mentions = detail::numberList(object, "mentions");
    m.mentionAll = detail::flag(object, "mentionAll");
    m.deleted = detail::optFlag(object, "deleted");
    m.forwarded = detail::optFlag(object, "forwarded");
    m.createdAt = detail::reqTime(object, "createdAt");
    m.status = MessageStatus::sent;
    m.editedAt = detail::timeIfText(object, "editedAt");
    m.reactions = detail::objectList(object, "reactions", ReactionCount::fromJson);
    m.preview = detail::mapOrNone(object, "preview", LinkPreview::fromJson);
    m.poll = detail::mapOrNone(object, "poll", Poll::fromJson);
    m.pollResults = detail::mapOrNone(object, "results", PollResults::fromJson);
    m.contact = contactOf(object);
    m.location = locationOf(object);
    // Only "deleted": true hides the sticker; the deleted flag itself is read strictly above.
    if (!detail::flag(object, "deleted")) {
        if (const Json* sticker = detail::member(object, "sticker")) {
            m.sticker = StickerRef::fromJson(*sticker);
        }
    }
    m.expiresAt = detail::tolerantTime(object, "expiresAt");
    m.threadRootId = detail::optText(object, "threadRootId");
    m.thread = detail::mapOrNone(object, "thread", ThreadInfo::fromJson);
    return m;
}

}  // namespace orbelin::chats
