#pragma once

#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// The names of people and rooms as every chat screen shows them. Names are plain text:
// callers draw them as such, never through rich-text detection.

// The other person of a direct chat; "Deleted user" when deleted or nameless.
QString peerDisplayName(const core::AppLocalizations& texts, const PeerUser& peer);
// A direct chat's peer name, else the trimmed room name, else "Group".
QString roomTitle(const core::AppLocalizations& texts, const ChatRoom& room);
// A user as seen inside the room: the peer, a member ("Deleted user" when deleted or
// nameless; one who left keeps the name), else "Someone".
QString senderDisplayName(const core::AppLocalizations& texts, const ChatRoom& room, qint64 userId);
// The name inside event sentences: "You" for me; in a channel an actor without a member
// record is the channel itself.
QString eventActorName(const core::AppLocalizations& texts, const ChatRoom& room, qint64 myUserId,
                       qint64 userId);

}  // namespace orbelin::chats
