#pragma once

#include "features/chats/data/records/chat_message.h"

#include <QtCore/QString>

#include <vector>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// One line for a message's attachments ("🎤 Voice message", "📎 <file>", "📷 2 photos"...);
// empty without attachments.
QString mediaSummaryText(const core::AppLocalizations& texts,
                         const std::vector<MediaSummary>& items);
QString mediaSummaryText(const core::AppLocalizations& texts, const std::vector<MediaItem>& items);

// What a quote of a message shows, the same in the composer's reply bar and in the bubble of
// the reply: the message's text, else the summary of its attachments.
QString quoteText(const core::AppLocalizations& texts, const ReplyPreview& reply);
QString quoteText(const core::AppLocalizations& texts, const ChatMessage& message);

// The message's images and videos, in order.
std::vector<MediaItem> visualMediaOf(const ChatMessage& message);

}  // namespace orbelin::chats
