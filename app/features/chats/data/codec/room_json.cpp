/*
 * Builds a ChatRoom from a JSON object. Most fields are copied through the shared JSON helpers,
 * with defaults for several that may be absent. The role, the last read position and the update
 * time are worked out here, the last two from fields read earlier in fromJson.
 */
#include "core/base/json.h"
#include "features/chats/data/records/chat_room.h"

namespace orbelin::chats {

using core::Json;

namespace {

// Absent and null differ: without the key the role is plain member, while null means no role. A
// value that is neither null nor a string also counts as member.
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

// my last read = lastSeq - unread; refused when that leaves the 64-bit range.
qint64 myLastReadSeqOf(qint64 lastSeq, qint64 unread) {
    qint64 read = 0;
    // With lastSeq 10 and unread 3 the result is 7. Only overflow is refused; 2 minus 5 gives -3
    // and passes.
    if (__builtin_sub_overflow(lastSeq, unread, &read)) {
        throw core::JsonTypeError("ChatRoom \"lastSeq\" minus \"unread\" is out of range");
    }
    return read;
}

}  // namespace

ChatRoom ChatRoom::fromJson(const Json& object, core::Timestamp now) {
    core::json::requireObject(object, "ChatRoom");
    ChatRoom r;
    r.lastSeq = core::json::reqInt(object, "lastSeq");
    r.lastMessage = core::json::optObjectOf(object, "lastMessage", LastMessagePreview::fromJson);
    r.kind = chatKindFromWire(core::json::strictEnumText(object, "kind"));
    r.id = core::json::reqInt(object, "id");
    r.peer = core::json::optObjectOf(object, "peer", PeerUser::fromJson);
    r.name = core::json::optString(object, "name");
    r.avatar = core::json::optObjectOf(object, "avatar", media::ImageRef::fromJson);
    r.members = core::json::objectList(object, "members", RoomMember::fromJson);
    r.myRole = myRoleOf(object);
    r.mutedUntil = core::json::optString(object, "mutedUntil");
    // Needs r.lastSeq, so lastSeq has to be read before this line.
    r.myLastReadSeq = myLastReadSeqOf(r.lastSeq, core::json::reqInt(object, "unread"));
    r.peerLastReadSeq = core::json::reqInt(object, "peerLastReadSeq");
    r.lastDeletedAt = core::json::optString(object, "lastDeletedAt");
    r.blocked = blockedFromText(core::json::enumText(object, "blocked"));
    r.description = core::json::optString(object, "description").value_or(QString());
    r.whoCanPost = permissionFromWire(core::json::enumText(object, "whoCanPost"));
    r.whoCanAdd = permissionFromWire(core::json::enumText(object, "whoCanAdd"));
    r.pins = core::json::objectList(object, "pins", PinnedMessage::fromJson);
    r.lastEditedAt = core::json::optString(object, "lastEditedAt");
    r.lastReactionAt = core::json::optString(object, "lastReactionAt");
    r.lastHiddenAt = core::json::optString(object, "lastHiddenAt");
    r.lastThreadAt = core::json::optString(object, "lastThreadAt");
    r.memberCount = core::json::optInt(object, "memberCount");
    // An absent value becomes 0, whereas memberCount above stays unset.
    r.disappearAfter = core::json::optInt(object, "disappearAfter").value_or(0);
    r.pinnedAt = core::json::textTime(object, "pinnedAt");
    r.archivedAt = core::json::textTime(object, "archivedAt");
    r.markedUnread = core::json::optBool(object, "markedUnread").value_or(false);
    // Uses r.lastMessage, so it must come after that field is read. A room without a last message
    // takes the caller's time.
    r.updatedAt = r.lastMessage ? r.lastMessage->createdAt : now;
    return r;
}

}  // namespace orbelin::chats
