#pragma once

#include "features/chats/data/codec/row.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/data/records/room_parts.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

// Column forms of the rooms table, for the store's reads and updates.
namespace orbelin::chats {

// The rooms table's columns, in the table's order.
inline constexpr std::array<std::string_view, 30> kRoomColumnNames = {
    "id",
    "peer",
    "last_seq",
    "my_last_read_seq",
    "peer_last_read_seq",
    "last_message",
    "last_deleted_at",
    "updated_at",
    "blocked",
    "kind",
    "name",
    "avatar",
    "members",
    "my_role",
    "muted_until",
    "hidden",
    "description",
    "who_can_post",
    "who_can_add",
    "pins",
    "last_edited_at",
    "last_reaction_at",
    "last_hidden_at",
    "member_count",
    "disappear_after",
    "last_thread_at",
    "pinned_at",
    "archived_at",
    "marked_unread",
    "draft",
};

// The peer column is never NULL: no peer is the JSON text null. Reading is soft: an object
// gives a peer, anything else none.
RowValue peerColumn(const std::optional<PeerUser>& peer);
std::optional<PeerUser> peerFromColumn(const RowValue& value);

std::optional<PeerUser> peerFromColumn(const ColumnRef& value);

RowValue lastMessageColumn(const std::optional<LastMessagePreview>& preview);
std::optional<LastMessagePreview> lastMessageFromColumn(const RowValue& value);
std::optional<LastMessagePreview> lastMessageFromColumn(const ColumnRef& value);
RowValue membersColumn(const std::vector<RoomMember>& members);
std::vector<RoomMember> membersFromColumn(const RowValue& value);
std::vector<RoomMember> membersFromColumn(const ColumnRef& value);
RowValue pinsColumn(const std::vector<PinnedMessage>& pins);
std::vector<PinnedMessage> pinsFromColumn(const RowValue& value);
std::vector<PinnedMessage> pinsFromColumn(const ColumnRef& value);
RowValue avatarColumn(const std::optional<media::ImageRef>& avatar);
std::optional<media::ImageRef> avatarFromColumn(const RowValue& value);
std::optional<media::ImageRef> avatarFromColumn(const ColumnRef& value);
RowValue blockedColumn(const std::optional<BlockedBy>& blocked);
RowValue myRoleColumn(const std::optional<MemberRole>& role);

// Reads the rooms rows of one statement; the columns are looked up once, when it is made.
class RoomRowDecoder {
public:
    // Members::later: a members text shaped like a list is kept to be read on first
    // use (RoomMembers::fromStoredText).
    enum class Members { now, later };
    explicit RoomRowDecoder(const RowSource& source, Members members = Members::now);
    ChatRoom decode() const;  // the source's current row; throws RowFormatError

private:
    const RowSource& source_;
    ColumnPositions<30> columns_;
    Members members_;
};

// NULL when the draft's text is blank after trimming.
RowValue draftColumn(const RoomDraft& draft);
// The text RoomDraft::fromJsonText reads from the column; none for NULL, and
// RowFormatError for a value that is not a text.
std::optional<QString> draftTextFromColumn(const ColumnRef& value);

// pinned_at, archived_at, marked_unread and, with `withMute`, muted_until.
RowFields prefsRow(const ChatPrefs& prefs, bool withMute = true);

}  // namespace orbelin::chats
