/*
 * Decides which actions a room's row menu offers and supplies each action's key, label and failure
 * text. The menu follows the room's current state, so at most one action of each opposite pair
 * appears. The enum value then indexes the key and label tables, and an exception from a failed
 * action is turned into a sentence, with the pin limit tested first.
 */
#include "features/chats/list/chat_list_actions.h"

#include "core/api/api_error.h"
#include "core/api/error_text.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/engine/room_operations.h"
#include "features/chats/list/chats_filter.h"

namespace orbelin::chats {

std::vector<ChatListAction> chatListActionsFor(const ChatRoom& room, core::Timestamp now) {
    const bool left = room.isNonMember();
    std::vector<ChatListAction> actions;
    // A room the user has left can still be unpinned or marked read, but not the reverse. Left,
    // unpinned, read and not archived, it gets archive alone.
    if (room.pinnedAt) {
        actions.push_back(ChatListAction::unpin);
    } else if (!left) {
        actions.push_back(ChatListAction::pin);
    }
    if (hasUnread(room)) {
        actions.push_back(ChatListAction::markRead);
    } else if (!left) {
        actions.push_back(ChatListAction::markUnread);
    }
    if (!left) {
        actions.push_back(room.isMuted(now) ? ChatListAction::unmute : ChatListAction::mute);
    }
    actions.push_back(room.archivedAt ? ChatListAction::unarchive : ChatListAction::archive);
    return actions;
}

QString chatListActionKey(ChatListAction action) {
    // Indexed by the enum's numeric value, so the order must match ChatListAction: markRead is 3
    // and picks the fourth name.
    static const char* const kNames[] = {"pin",  "unpin",  "markUnread", "markRead",
                                         "mute", "unmute", "archive",    "unarchive"};
    return QStringLiteral("chatAction-") + QLatin1String(kNames[static_cast<int>(action)]);
}

QString chatListActionLabel(const core::AppLocalizations& texts, ChatListAction action) {
    struct Label {
        const char16_t* english;
        const char16_t* mongolian;
    };
    // In enum order too; an action added without an entry here would index past the end.
    static constexpr Label kLabels[] = {
        {u"Pin", u"Тогтоох"},
        {u"Unpin", u"Тогтоолтыг цуцлах"},
        {u"Mark as unread", u"Уншаагүй болгох"},
        {u"Mark as read", u"Уншсан болгох"},
        {u"Mute", u"Дуугүй болгох"},
        {u"Unmute", u"Дуугаа нээх"},
        {u"Archive", u"Архивлах"},
        {u"Unarchive", u"Архиваас гаргах"},
    };
    const Label& label = kLabels[static_cast<int>(action)];
    return QString::fromUtf16(core::isMongolian(texts) ? label.mongolian : label.english);
}

bool isPinLimitError(const std::exception& error) {
    if (dynamic_cast<const PinLimitReached*>(&error)) {
        return true;
    }
    const auto* api = dynamic_cast<const core::ApiError*>(&error);
    return api && api->code() == QStringLiteral("PIN_LIMIT");
}

QString chatActionErrorText(const core::AppLocalizations& texts, const std::exception& error) {
    if (isPinLimitError(error)) {
        // A fresh PinLimitReached supplies the sentence, so the server's code reads the same as
        // the local limit.
        return PinLimitReached().userText(texts).value_or(QString());
    }
    if (const std::optional<QString> text = core::errorText(texts, error)) {
        return *text;
    }
    return core::pickText(texts, QStringLiteral("Something went wrong. Please try again."),
                          QStringLiteral("Алдаа гарлаа. Дахин оролдоно уу"));
}

}  // namespace orbelin::chats
