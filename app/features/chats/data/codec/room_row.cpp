/*
 * Reads a stored rooms row into a ChatRoom and turns a ChatRoom into columns to write.
 * RoomRowDecoder looks up the column positions once when it is built, and decode then reads
 * whichever row its source is on. Ids, sequence numbers and updated_at must be present and well
 * typed, or RowFormatError stops the decoding. Several other columns fall back to a default
 * instead, so the choice of reader for each column decides whether a damaged value loses the whole
 * room. ChatRoom::fromRow runs the same decoder over a Row held in memory.
 */
#include "features/chats/data/codec/column_json.h"
#include "features/chats/data/codec/room_columns.h"
#include "features/chats/data/codec/store_time.h"
#include "features/chats/data/records/chat_room.h"

namespace orbelin::chats {

namespace {

// The rooms columns the reader uses, in the table's order.
enum Col : std::size_t {
    // Each enumerator is the index of its name in kRoomColumnNames, so a new column goes at the
    // same place in both lists.
    cId,
    cPeer,
    cLastSeq,
    cMyLastReadSeq,
    cPeerLastReadSeq,
    cLastMessage,
    cLastDeletedAt,
    cUpdatedAt,
    cBlocked,
    cKind,
    cName,
    cAvatar,
    cMembers,
    cMyRole,
    cMutedUntil,
    cHidden,
    cDescription,
    cWhoCanPost,
    cWhoCanAdd,
    cPins,
    cLastEditedAt,
    cLastReactionAt,
    cLastHiddenAt,
    cMemberCount,
    cDisappearAfter,
    cLastThreadAt,
    cPinnedAt,
    cArchivedAt,
    cMarkedUnread,
    cDraft,
    // Has to stay last, since its value is the number of columns.
    cCount
};

// Compares only the lengths; two swapped entries would still compile and read each other's
// columns.
static_assert(kRoomColumnNames.size() == cCount);

// NULL, another type and text that does not parse all give none, so a bad pin or archive time does
// not fail the room.
std::optional<core::Timestamp> tolerantTime(const ColumnRef& value) {
    return value.isText() ? core::Timestamp::parseIso(value.bytes) : std::nullopt;
}

// A column that is NULL, missing or not text means everyone is permitted.
GroupPermission permissionOf(const ColumnRef& value) {
    return value.isText() ? permissionFromWire(value.bytes) : GroupPermission::all;
}

}  // namespace

// The source is kept by reference and must outlive the decoder. Its column layout must not change
// either, as positions are resolved only here.
RoomRowDecoder::RoomRowDecoder(const RowSource& source, Members members)
    : source_(source), columns_(source, kRoomColumnNames), members_(members) {}

ChatRoom RoomRowDecoder::decode() const {
    // A column the source lacks comes back as a NULL ColumnRef: required readers then throw, and
    // the others use their defaults.
    const auto col = [this](Col c) {
        return columns_.get(source_, c);
    };
    ChatRoom r;
    r.id = reqColumnInt(col(cId), "id");
    r.peer = peerFromColumn(col(cPeer));
    r.lastSeq = reqColumnInt(col(cLastSeq), "last_seq");
    r.myLastReadSeq = reqColumnInt(col(cMyLastReadSeq), "my_last_read_seq");
    r.peerLastReadSeq = reqColumnInt(col(cPeerLastReadSeq), "peer_last_read_seq");
    r.lastMessage = lastMessageFromColumn(col(cLastMessage));
    r.lastDeletedAt = optColumnText(col(cLastDeletedAt), "last_deleted_at");
    // Kept as a ColumnRef so that the time is parsed from the stored bytes without building a
    // QString.
    const ColumnRef updated = col(cUpdatedAt);
    if (!updated.isText()) {
        reqColumnText(updated, "updated_at");  // throws: NULL or not a text
    }
    const auto updatedAt = core::Timestamp::parseIso(updated.bytes);
    if (!updatedAt) {
        detail::columnFail("updated_at", "is not an ISO-8601 time");
    }
    r.updatedAt = *updatedAt;
    // A value that is not text leaves blocked as ChatRoom initialises it.
    if (const ColumnRef blocked = col(cBlocked); blocked.isText()) {
        r.blocked = blockedFromText(blocked.bytes);
    }
    const ColumnRef kind = col(cKind);
    r.kind = kind.isText() ? chatKindFromWire(kind.bytes) : ChatKind::direct;
    r.name = optColumnText(col(cName), "name");
    r.avatar = avatarFromColumn(col(cAvatar));
    // Members::later takes effect only for text that has the shape of a list; anything else goes
    // to membersFromColumn at once. The id is passed along, so r.id must be set before this point.
    if (const ColumnRef members = col(cMembers); members_ == Members::later && members.isText() &&
                                                 RoomMembers::hasListShape(members.bytes)) {
        r.members = RoomMembers::fromStoredText(members.bytes, r.id);
    } else {
        r.members = membersFromColumn(members);
    }
    // NULL leaves myRole unset, whereas a value of another type counts as a plain member.
    if (const ColumnRef role = col(cMyRole); !role.isNull()) {
        r.myRole = role.isText() ? memberRoleFromWire(role.bytes) : MemberRole::member;
    }
    r.mutedUntil = optColumnText(col(cMutedUntil), "muted_until");
    r.description = optColumnText(col(cDescription), "description").value_or(QString());
    r.whoCanPost = permissionOf(col(cWhoCanPost));
    r.whoCanAdd = permissionOf(col(cWhoCanAdd));
    r.pins = pinsFromColumn(col(cPins));
    r.lastEditedAt = optColumnText(col(cLastEditedAt), "last_edited_at");
    r.lastReactionAt = optColumnText(col(cLastReactionAt), "last_reaction_at");
    r.lastHiddenAt = optColumnText(col(cLastHiddenAt), "last_hidden_at");
    r.lastThreadAt = optColumnText(col(cLastThreadAt), "last_thread_at");
    r.memberCount = optColumnInt(col(cMemberCount), "member_count");
    r.disappearAfter = optColumnInt(col(cDisappearAfter), "disappear_after").value_or(0);
    r.pinnedAt = tolerantTime(col(cPinnedAt));
    r.archivedAt = tolerantTime(col(cArchivedAt));
    const ColumnRef marked = col(cMarkedUnread);
    // Only a nonzero INTEGER counts as marked; a text "1" or a REAL 1.0 reads as false.
    r.markedUnread = marked.type == ColumnRef::Type::integer && marked.integer != 0;
    r.draft = draftTextFromColumn(col(cDraft));
    return r;
}

ChatRoom ChatRoom::fromRow(const Row& row) {
    // A named local, because the decoder refers to it and the text it converts lives inside it.
    const RowValues values(row);
    return RoomRowDecoder(values).decode();
}

// A full row has 16 columns, which the reserve matches. A partial one has 11: name, avatar,
// members and the two permissions are absent altogether, which is different from writing them as
// NULL. The id and the sequence numbers are in neither form.
RowFields ChatRoom::toRow(bool partial) const {
    RowFields row;
    row.reserve(16);
    row.push_back({"peer", peerColumn(peer)});
    row.push_back({"kind", wireName(kind)});
    if (!partial) {
        row.push_back({"name", name ? RowValue(*name) : RowValue{}});
        row.push_back({"avatar", avatarColumn(avatar)});
        row.push_back({"members", membersColumn(members.list())});
    }
    // An empty description is stored as NULL, and decode turns NULL back into an empty string.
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
    // Stored as the integer 1 or 0, the only type decode accepts for this flag.
    row.push_back({"marked_unread", static_cast<std::int64_t>(markedUnread ? 1 : 0)});
    return row;
}

}  // namespace orbelin::chats
