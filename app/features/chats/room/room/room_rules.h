#pragma once

#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::chats {

// What the screen derives from the room at every rebuild.
struct RoomFlags {
    bool hasPeer = false;
    bool peerDeleted = false;
    bool isAssistant = false;  // a bot peer that is not deleted
    bool isNonMember = false;
    bool isAdmin = false;  // owner or admin
    bool canPost = false;

    static RoomFlags of(const ChatRoom& room);
};

// The bottom of the screen: a notice or the composer; the first rule that holds wins.
enum class BottomArea {
    cantWrite,
    leftGroup,
    blockedByMe,
    blockedByThem,
    channelFooter,
    composer,
    adminsOnly,
};
BottomArea bottomAreaOf(const ChatRoom& room);

// The app bar of the normal mode, left to right.
struct AppBarActions {
    bool timerBadge = false;
    bool callButtons = false;
    bool chatMenu = false;
    bool groupCall = false;
    bool groupInfo = false;
    // What a tap on the title opens.
    enum class TitleTap { none, groupInfo, peerProfile } titleTap = TitleTap::none;
};
AppBarActions appBarActionsOf(const ChatRoom& room);

enum class ChatMenuAction { mute, block, unblock, report, disappear, withdrawConsent };
std::vector<ChatMenuAction> chatMenuEntries(const ChatRoom& room);
QString chatMenuKey(ChatMenuAction action);

// The "start a conversation" placeholder over an empty list.
bool showsEmptyPlaceholder(const ChatRoom& room, bool windowEmpty);

// The header's status line; the first rule that holds wins.
enum class HeaderStatus { typing, connecting, members, assistant, none, online, lastSeen };
struct HeaderStatusLine {
    HeaderStatus status = HeaderStatus::none;
    int members = 0;  // for members
};
HeaderStatusLine headerStatusOf(const ChatRoom& room, bool typing, bool connecting);
int activeMemberCount(const ChatRoom& room);

}  // namespace orbelin::chats
