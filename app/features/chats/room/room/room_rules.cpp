/*
 * Derives what a room screen offers from the room record alone: the bottom area, app bar, menu,
 * placeholder and status line. RoomFlags::of() gathers the shared facts about peer, role and
 * posting rights, and the other functions turn them, with the room's kind and block state, into
 * one choice each. The functions hold no state, and where several conditions apply, the order of
 * the checks decides.
 */
#include "features/chats/room/room/room_rules.h"

#include <algorithm>

namespace orbelin::chats {

RoomFlags RoomFlags::of(const ChatRoom& room) {
    RoomFlags f;
    f.hasPeer = room.peer.has_value();
    f.peerDeleted = room.peer && room.peer->deleted;
    // A deleted bot is not an assistant here, so it falls under the rules for deleted peers.
    f.isAssistant = room.peer && room.peer->bot && !room.peer->deleted;
    f.isNonMember = room.isNonMember();
    f.isAdmin = room.myRole == MemberRole::owner || room.myRole == MemberRole::admin;
    // Covers only kind, role and group permission. Blocks and lost membership are left out, so
    // canPost alone does not mean that the composer is shown.
    if (room.kind == ChatKind::direct || f.isAdmin) {
        f.canPost = true;
    } else if (room.kind == ChatKind::channel) {
        f.canPost = false;
    } else {
        f.canPost = room.whoCanPost == GroupPermission::all;
    }
    return f;
}

BottomArea bottomAreaOf(const ChatRoom& room) {
    const RoomFlags f = RoomFlags::of(room);
    // The first match wins: a deleted peer whom the user has also blocked gives cantWrite, not
    // blockedByMe.
    if (f.peerDeleted) {
        return BottomArea::cantWrite;
    }
    if (f.isNonMember) {
        return BottomArea::leftGroup;
    }
    if (room.blocked == BlockedBy::me) {
        return BottomArea::blockedByMe;
    }
    if (room.blocked == BlockedBy::them) {
        return BottomArea::blockedByThem;
    }
    // Ordinary channel members leave here, so adminsOnly below is left for group rooms whose
    // posting is restricted.
    if (room.kind == ChatKind::channel && !f.isAdmin) {
        return BottomArea::channelFooter;
    }
    return f.canPost ? BottomArea::composer : BottomArea::adminsOnly;
}

AppBarActions appBarActionsOf(const ChatRoom& room) {
    const RoomFlags f = RoomFlags::of(room);
    AppBarActions a;
    a.timerBadge = !f.isAssistant;
    a.callButtons = f.hasPeer && !f.peerDeleted && !f.isAssistant;
    a.chatMenu = f.hasPeer && !f.peerDeleted;
    a.groupCall = room.kind == ChatKind::group;
    a.groupInfo = room.kind != ChatKind::direct;
    // A direct room whose peer is missing or deleted matches neither branch and keeps the default
    // titleTap.
    if (room.kind != ChatKind::direct) {
        a.titleTap = AppBarActions::TitleTap::groupInfo;
    } else if (f.hasPeer && !f.peerDeleted) {
        a.titleTap = AppBarActions::TitleTap::peerProfile;
    }
    return a;
}

// Entries are in the order they are added. For a bot blocked by the user that is mute, unblock,
// report, withdrawConsent; for an unblocked person it is mute, block, report, disappear.
std::vector<ChatMenuAction> chatMenuEntries(const ChatRoom& room) {
    const bool bot = room.peer && room.peer->bot;
    std::vector<ChatMenuAction> out{ChatMenuAction::mute};
    // A block set by the other side still offers block, since the user's own block is a separate
    // choice.
    out.push_back(room.blocked == BlockedBy::me ? ChatMenuAction::unblock : ChatMenuAction::block);
    out.push_back(ChatMenuAction::report);
    if (!room.blocked && !bot) {
        out.push_back(ChatMenuAction::disappear);
    }
    if (bot) {
        out.push_back(ChatMenuAction::withdrawConsent);
    }
    return out;
}

QString chatMenuKey(ChatMenuAction action) {
    switch (action) {
        case ChatMenuAction::mute:
            return QStringLiteral("mute");
        case ChatMenuAction::block:
            return QStringLiteral("block");
        case ChatMenuAction::unblock:
            return QStringLiteral("unblock");
        case ChatMenuAction::report:
            return QStringLiteral("report");
        case ChatMenuAction::disappear:
            return QStringLiteral("disappear");
        case ChatMenuAction::withdrawConsent:
            return QStringLiteral("assistantWithdraw");
    }
    return {};
}

bool showsEmptyPlaceholder(const ChatRoom& room, bool windowEmpty) {
    const RoomFlags f = RoomFlags::of(room);
    // An empty window is not enough: with lastSeq at 12 the room has had messages, so no
    // placeholder appears.
    return windowEmpty && room.lastSeq == 0 && !f.peerDeleted && !f.isNonMember && !room.blocked;
}

int activeMemberCount(const ChatRoom& room) {
    // Members who left stay in the list and are skipped: 5 entries with 2 left give 3.
    return static_cast<int>(std::count_if(room.members.begin(), room.members.end(),
                                          [](const RoomMember& m) { return !m.left; }));
}

// Typing outranks connecting, and both outrank the lasting states. The number is filled only for
// members and is 0 otherwise.
HeaderStatusLine headerStatusOf(const ChatRoom& room, bool typing, bool connecting) {
    if (typing) {
        return {HeaderStatus::typing, 0};
    }
    if (connecting) {
        return {HeaderStatus::connecting, 0};
    }
    const bool groupLike = room.kind != ChatKind::direct;
    if (groupLike && !room.isNonMember()) {
        return {HeaderStatus::members, activeMemberCount(room)};
    }
    // Tested before the online state, so a bot shows as assistant whether or not it is online.
    if (!groupLike && room.peer && room.peer->bot) {
        return {HeaderStatus::assistant, 0};
    }
    // Group-like rooms get here only when the user is not a member, and then show no status. Past
    // this point the peer is present.
    if (groupLike || !room.peer) {
        return {HeaderStatus::none, 0};
    }
    if (room.peer->online) {
        return {HeaderStatus::online, 0};
    }
    return {room.peer->lastSeenAt ? HeaderStatus::lastSeen : HeaderStatus::none, 0};
}

}  // namespace orbelin::chats
