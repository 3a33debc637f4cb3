#pragma once

#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// The one-line preview of a room's last message ("You: hi", "Bat: 📷 Photo", an event
// sentence...); "" without a last message. myUserId is 0 without an engine. Plain text.
QString roomPreviewText(const core::AppLocalizations& texts, const ChatRoom& room, qint64 myUserId);

// The draft's text (the store reads it from the composer's form) trimmed, every run of white space
// inside made one space; none when empty.
std::optional<QString> roomDraftPreview(const ChatRoom& room);

}  // namespace orbelin::chats
