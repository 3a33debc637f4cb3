#include "features/chats/data/codec/json_read.h"
#include "features/chats/data/records/chat_room.h"

namespace orbelin::chats {

using detail::Json;

namespace {

std::optional<MemberRole> myRoleOf(const Json& object) {
    const auto it = object.find("myRole");
    if (it == object.end()) {
        return MemberRole::member;
    }
    if (it->is_null()) {
        return std::nullopt;  // no longer a member
    }
    return it->is_string() ? memberRoleFromWire(std::string_view(it->get_ref<const std::string&>()))
                           : MemberRole::member;
}

// "text?" read as a tolerant time: another type is still an error.
std::optional<core::Timestamp> tolerantTextTime(const Json& object, std::string_view key) {
    if (!detail::optText(object, key)) {
        return std::nullopt;
    }
    return detail::tolerantTime(object, key);
}

}  // namespace

ChatRoom ChatRoom::fromJson(const Json& object, core::Timestamp now) {
    detail::requireObject(object, "ChatRoom");
    ChatRoom r;
    r.lastSeq = detail::reqNumber(object, "lastSeq");
    r.lastMessage = detail::mapOrNull(object, "lastMessage", LastMessagePreview::fromJson);
    r.kind = chatKindFromWire(detail::enumText(object, "kind"));
    r.id = detail::reqNumber(object, "id");
    r.peer = detail::mapOrNull(object, "peer", PeerUser::fromJson);
    r.name = detail::optText(object, "name");
    r.avatar = detail::mapOrNull(object, "avatar", media::ImageRef::fromJson);
    r.members = detail::objectList(object, "members", RoomMember::fromJson);
    r.myRole = myRoleOf(object);
    r.mutedUntil = detail::optText(object, "mutedUntil");
    r.myLastReadSeq = r.lastSeq - detail::reqNumber(object, "unread");
    r.peerLastReadSeq = detail::reqNumber(object, "peerLastReadSeq");
    r.lastDeletedAt = detail::optText(object, "lastDeletedAt");
    r.blocked = blockedFromText(detail::enumText(object, "blocked"));
    r.description = detail::optText(object, "description").value_or(QString());
    r.whoCanPost = permissionFromWire(detail::enumText(object, "whoCanPost"));
    r.whoCanAdd = permissionFromWire(detail::enumText(object, "whoCanAdd"));
    r.pins = detail::objectList(object, "pins", PinnedMessage::fromJson);
    r.lastEditedAt = detail::optText(object, "lastEditedAt");
    r.lastReactionAt = detail::optText(object, "lastReactionAt");
    r.lastHiddenAt = detail::optText(object, "lastHiddenAt");
    r.lastThreadAt = detail::optText(object, "lastThreadAt");
    r.memberCount = detail::optNumber(object, "memberCount");
    r.disappearAfter = detail::optNumber(object, "disappearAfter").value_or(0);
    r.pinnedAt = tolerantTextTime(object, "pinnedAt");
    r.archivedAt = tolerantTextTime(object, "archivedAt");
    r.markedUnread = detail::optFlag(object, "markedUnread");
    r.updatedAt = r.lastMessage ? r.lastMessage->createdAt : now;
    return r;
}

}  // namespace orbelin::chats
