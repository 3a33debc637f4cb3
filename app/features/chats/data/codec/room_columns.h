#pragma once

#include "features/chats/data/codec/row.h"
#include "features/chats/data/records/room_parts.h"

#include <optional>
#include <vector>

// Column forms of the rooms table, for the store's reads and updates.
namespace orbelin::chats {

// The peer column is never NULL: no peer is the JSON text null. Reading is soft: an object
// gives a peer, anything else none.
RowValue peerColumn(const std::optional<PeerUser>& peer);
std::optional<PeerUser> peerFromColumn(const RowValue& value);

RowValue lastMessageColumn(const std::optional<LastMessagePreview>& preview);
std::optional<LastMessagePreview> lastMessageFromColumn(const RowValue& value);
RowValue membersColumn(const std::vector<RoomMember>& members);
std::vector<RoomMember> membersFromColumn(const RowValue& value);
RowValue pinsColumn(const std::vector<PinnedMessage>& pins);
std::vector<PinnedMessage> pinsFromColumn(const RowValue& value);
RowValue avatarColumn(const std::optional<ImageRef>& avatar);
std::optional<ImageRef> avatarFromColumn(const RowValue& value);
RowValue blockedColumn(const std::optional<BlockedBy>& blocked);
RowValue myRoleColumn(const std::optional<MemberRole>& role);

// NULL when the draft's text is blank after trimming.
RowValue draftColumn(const RoomDraft& draft);

// pinned_at, archived_at, marked_unread and, with `withMute`, muted_until.
RowFields prefsRow(const ChatPrefs& prefs, bool withMute = true);

}  // namespace orbelin::chats
