#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "features/chats/data/codec/row.h"
#include "features/chats/data/records/enums.h"
#include "features/chats/data/records/room_members.h"
#include "features/chats/data/records/room_parts.h"
#include "media/image_ref.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::chats {

// One conversation: a direct chat, a group or a channel. A value: changes build a new record.
struct ChatRoom {
    qint64 id = 0;
    ChatKind kind = ChatKind::direct;
    std::optional<PeerUser> peer;  // direct chats only
    std::optional<QString> name;
    std::optional<media::ImageRef> avatar;
    RoomMembers members;                // may be partial
    std::optional<MemberRole> myRole;   // none: no longer a member
    std::optional<QString> mutedUntil;  // "forever" or an ISO time; raw text
    qint64 lastSeq = 0;
    qint64 myLastReadSeq = 0;
    qint64 peerLastReadSeq = 0;
    std::optional<LastMessagePreview> lastMessage;
    std::optional<QString> lastDeletedAt;  // server cursor
    core::Timestamp updatedAt;
    std::optional<BlockedBy> blocked;
    QString description;
    GroupPermission whoCanPost = GroupPermission::all;
    GroupPermission whoCanAdd = GroupPermission::all;
    std::vector<PinnedMessage> pins;
    std::optional<QString> lastEditedAt;    // server cursor
    std::optional<QString> lastReactionAt;  // server cursor
    std::optional<QString> lastHiddenAt;    // server cursor
    qint64 disappearAfter = 0;              // seconds; 0 = off
    std::optional<QString> lastThreadAt;    // server cursor
    std::optional<core::Timestamp> pinnedAt;
    std::optional<core::Timestamp> archivedAt;
    bool markedUnread = false;
    std::optional<QString> draft;  // store only
    std::optional<qint64> memberCount;

    // Server JSON; `now` is the activity time of a room without a last message. Throws
    // core::JsonTypeError on a required key.
    static ChatRoom fromJson(const core::Json& object, core::Timestamp now);

    // A rooms row; throws RowFormatError when a column does not hold its form.
    static ChatRoom fromRow(const Row& row);
    // peer, kind, name, avatar, members, description, who_can_post, who_can_add, pins,
    // my_role, muted_until, member_count, disappear_after, pinned_at, archived_at,
    // marked_unread. `partial` (a room I left) leaves out name, avatar, members and the
    // permissions so the last known values stay.
    RowFields toRow(bool partial) const;

    bool isNonMember() const { return kind != ChatKind::direct && !myRole; }
    qint64 unreadCount() const { return lastSeq - myLastReadSeq; }
    // Muted "forever", or until a time after `now` (an unreadable time mutes nothing).
    bool isMuted(core::Timestamp now) const;
    ChatPrefs prefs() const { return {pinnedAt, archivedAt, markedUnread, mutedUntil}; }
    // The first member with that id, or none (the list may be partial).
    const RoomMember* memberById(qint64 userId) const;
    // The members who have not left, in list order.
    std::vector<RoomMember> activeMembers() const;

    friend bool operator==(const ChatRoom&, const ChatRoom&) = default;
};

}  // namespace orbelin::chats
