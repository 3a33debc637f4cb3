#pragma once

#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

#include <vector>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// The typing line of a room header: a name or a count in groups and channels, else
// "typing…".
QString typingText(const core::AppLocalizations& texts, const ChatRoom& room,
                   const std::vector<qint64>& typingIds);

// The name of a disappearing-messages timer: the standard choices by name, any other
// positive value in whole days, hours or minutes; 0 (or less) is "Off".
QString disappearAfterLabel(const core::AppLocalizations& texts, qint64 seconds);

// The sentence of a group event ("<actor> added <targets>"...); unknown types read
// "<actor> changed the group".
QString systemEventText(const core::AppLocalizations& texts, const ChatRoom& room,
                        const SystemEvent& event, qint64 myUserId);

// The summary of a call event, one-to-one or group.
QString callEventText(const core::AppLocalizations& texts, const SystemEvent& event,
                      qint64 myUserId);

QString groupCallEventText(const core::AppLocalizations& texts, bool answered, qint64 durationS,
                           bool startedByMe, qint64 people, bool video);

}  // namespace orbelin::chats
