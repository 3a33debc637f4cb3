/*
 * Turns a room's last message or its draft into preview text. System events become a whole
 * sentence of their own; other messages get a body first and then, where needed, a prefix naming
 * the sender. The result may still contain line breaks, which the row cache cuts off.
 */
#include "features/chats/list/room_preview.h"

#include "core/l10n/app_localizations.h"
#include "features/chats/display/event_texts.h"
#include "features/chats/display/media_summary.h"
#include "features/chats/display/room_names.h"

namespace orbelin::chats {

namespace {

QString bodyOf(const core::AppLocalizations& texts, const LastMessagePreview& last) {
    // Tested first, so a deleted message never shows its old text or media.
    if (last.deleted) {
        return core::pickText(texts, QStringLiteral("Message deleted"),
                              QStringLiteral("Мессеж устгагдсан"));
    }
    if (last.kind == MessageKind::sticker) {
        return core::pickText(texts, QStringLiteral("[Sticker]"), QStringLiteral("[Стикер]"));
    }
    const bool hasText = last.text && !last.text->isEmpty();
    if (hasText && (last.kind == MessageKind::poll || last.kind == MessageKind::location)) {
        // Polls and locations show just the first line of their text: "Lunch?\nPizza" becomes
        // "Lunch?".
        const qsizetype lineEnd = last.text->indexOf(u'\n');
        return lineEnd < 0 ? *last.text : last.text->left(lineEnd);
    }
    if (hasText) {
        return *last.text;
    }
    return mediaSummaryText(texts, last.media);
}

}  // namespace

QString roomPreviewText(const core::AppLocalizations& texts, const ChatRoom& room,
                        qint64 myUserId) {
    if (!room.lastMessage) {
        return {};
    }
    const LastMessagePreview& last = *room.lastMessage;
    // A system message without event data falls through and is treated as an ordinary one.
    if (last.kind == MessageKind::system && last.system) {
        return systemEventText(texts, room, *last.system, myUserId);
    }
    const QString body = bodyOf(texts, last);
    if (last.senderId == myUserId) {
        return core::pickText(texts, QStringLiteral("You: "), QStringLiteral("Та: ")) + body;
    }
    // Other room kinds show the bare body, with no sender name.
    if (room.kind == ChatKind::group) {
        return senderDisplayName(texts, room, last.senderId) + QStringLiteral(": ") + body;
    }
    return body;
}

std::optional<QString> roomDraftPreview(const ChatRoom& room) {
    if (!room.draft) {
        return std::nullopt;
    }
    // Turns "  see \n you " into "see you"; a draft of white space alone ends up empty and counts
    // as none.
    const QString simple = room.draft->simplified();
    if (simple.isEmpty()) {
        return std::nullopt;
    }
    return simple;
}

}  // namespace orbelin::chats
