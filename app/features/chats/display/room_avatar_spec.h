#pragma once

#include "features/chats/data/records/chat_room.h"
#include "media/image_ref.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// What the avatar of a room draws: the assistant's avatar for a live bot peer, else the
// initials disc of the peer (with its online dot) or of the room itself.
struct RoomAvatarSpec {
    bool assistant = false;
    qint64 seed = 0;  // picks the disc's colour pair
    QString name;     // initials; empty for a deleted peer
    std::optional<media::ImageRef> image;
    bool online = false;

    friend bool operator==(const RoomAvatarSpec&, const RoomAvatarSpec&) = default;
};

RoomAvatarSpec roomAvatarSpec(const core::AppLocalizations& texts, const ChatRoom& room,
                              bool online);

}  // namespace orbelin::chats
