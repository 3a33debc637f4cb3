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

// The message's images and videos, in order.
std::vector<MediaItem> visualMediaOf(const ChatMessage& message);

}  // namespace orbelin::chats
