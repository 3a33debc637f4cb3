#include "features/chats/data/codec/column_json.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/chat_room.h"

namespace orbelin::chats {

namespace {

const QString* textIn(const Row& row, std::string_view column) {
    return std::get_if<QString>(&row.value(column));
}

std::optional<core::Timestamp> tolerantRowTime(const Row& row, std::string_view column) {
    const QString* text = textIn(row, column);
    return text ? core::Timestamp::parseIso(*text) : std::nullopt;
}

GroupPermission permissionOf(const Row& row, std::string_view column) {
    const QString* text = textIn(row, column);
    return text ? permissionFromWire(QStringView(*text)) : GroupPermission::all;
}

}  // namespace

ChatRoom ChatRoom::fromRow(const Row& row) {
    ChatRoom r;
    r.id = reqRowInt(row, "id");
    r.peer = peerFromColumn(row.value("peer"));
    r.lastSeq = reqRowInt(row, "last_seq");
    r.myLastReadSeq = reqRowInt(row, "my_last_read_seq");
    r.peerLastReadSeq = reqRowInt(row, "peer_last_read_seq");
    r.lastMessage = lastMessageFromColumn(row.value("last_message"));
    r.lastDeletedAt = optRowText(row, "last_deleted_at");
    const auto updatedAt = core::Timestamp::parseIso(reqRowText(row, "updated_at"));
    if (!updatedAt) {
        detail::columnFail("updated_at", "is not an ISO-8601 time");
    }
    r.updatedAt = *updatedAt;
    if (const QString* blocked = textIn(row, "blocked")) {
        r.blocked = blockedFromText(QStringView(*blocked));
    }
    const QString* kind = textIn(row, "kind");
    r.kind = kind ? chatKindFromWire(QStringView(*kind)) : ChatKind::direct;
    r.name = optRowText(row, "name");
    r.avatar = avatarFromColumn(row.value("avatar"));
    r.members = membersFromColumn(row.value("members"));
    if (!isNull(row.value("my_role"))) {
        const QString* role = textIn(row, "my_role");
        r.myRole = role ? memberRoleFromWire(QStringView(*role)) : MemberRole::member;
    }
    r.mutedUntil = optRowText(row, "muted_until");
    r.description = optRowText(row, "description").value_or(QString());
    r.whoCanPost = permissionOf(row, "who_can_post");
    r.whoCanAdd = permissionOf(row, "who_can_add");
    r.pins = pinsFromColumn(row.value("pins"));
    r.lastEditedAt = optRowText(row, "last_edited_at");
    r.lastReactionAt = optRowText(row, "last_reaction_at");
    r.lastHiddenAt = optRowText(row, "last_hidden_at");
    r.lastThreadAt = optRowText(row, "last_thread_at");
    r.memberCount = optRowInt(row, "member_count");
    r.disappearAfter = optRowInt(row, "disappear_after").value_or(0);
    r.pinnedAt = tolerantRowTime(row, "pinned_at");
    r.archivedAt = tolerantRowTime(row, "archived_at");
    const auto* marked = std::get_if<std::int64_t>(&row.value("marked_unread"));
    r.markedUnread = marked && *marked != 0;
    if (const auto draft = RoomDraft::fromJsonText(optRowText(row, "draft"))) {
        r.draft = draft->text;
    }
    return r;
}

RowFields ChatRoom::toRow(bool partial) const {
    RowFields row;
    row.reserve(16);
    row.push_back({"peer", peerColumn(peer)});
    row.push_back({"kind", wireName(kind)});
    if (!partial) {
        row.push_back({"name", name ? RowValue(*name) : RowValue{}});
        row.push_back({"avatar", avatarColumn(avatar)});
        row.push_back({"members", membersColumn(members)});
    }
    row.push_back({"description", description.isEmpty() ? RowValue{} : RowValue(description)});
    if (!partial) {
        row.push_back({"who_can_post", wireName(whoCanPost)});
        row.push_back({"who_can_add", wireName(whoCanAdd)});
    }
    row.push_back({"pins", pinsColumn(pins)});
    row.push_back({"my_role", myRoleColumn(myRole)});
    row.push_back({"muted_until", mutedUntil ? RowValue(*mutedUntil) : RowValue{}});
    row.push_back({"member_count",
                   memberCount ? RowValue(static_cast<std::int64_t>(*memberCount)) : RowValue{}});
    row.push_back({"disappear_after", static_cast<std::int64_t>(disappearAfter)});
    row.push_back({"pinned_at", timeValue(pinnedAt)});
    row.push_back({"archived_at", timeValue(archivedAt)});
    row.push_back({"marked_unread", static_cast<std::int64_t>(markedUnread ? 1 : 0)});
    return row;
}

}  // namespace orbelin::chats
