#pragma once

#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

#include <exception>
#include <vector>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

enum class ChatListAction { pin, unpin, markUnread, markRead, mute, unmute, archive, unarchive };

// The row menu of a room, in menu order (one to four entries).
std::vector<ChatListAction> chatListActionsFor(const ChatRoom& room, core::Timestamp now);

QString chatListActionKey(ChatListAction action);  // "chatAction-markRead"
QString chatListActionLabel(const core::AppLocalizations& texts, ChatListAction action);

// The local limit (PinLimitReached) or the server's code PIN_LIMIT.
bool isPinLimitError(const std::exception& error);

// The user's sentence for a failed row action: the pin limit, the error's own text, else
// the generic one.
QString chatActionErrorText(const core::AppLocalizations& texts, const std::exception& error);

// The mute sheet's choices; "" unmutes.
struct MuteChoice {
    const char* key;
    const char16_t* english;
    const char16_t* mongolian;
    const char* value;
};
inline constexpr MuteChoice kMuteChoices[] = {
    {"mute8h", u"For 8 hours", u"8 цаг", "8h"},
    {"muteWeek", u"For a week", u"1 долоо хоног", "1w"},
    {"muteForever", u"Always", u"Үргэлж", "forever"},
};
inline constexpr MuteChoice kUnmuteChoice{"unmute", u"Unmute", u"Дуугаа нээх", ""};

}  // namespace orbelin::chats
