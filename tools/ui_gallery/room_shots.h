#pragma once

#include <QtCore/QString>

namespace orbelin::gallery {

// Conversation screens over a seeded store: direct, group with the mention picker, reply
// bar and selection, channel as reader (its mute footer) and as admin, assistant, deleted
// peer, left group, blocked, empty, call buttons with call cards, a group's live-call
// banner, and a room of rows that cannot be drawn as their kind; English and
// Mongolian, light and dark, as room-<name>-<lang>-<theme>.png. Returns the number of
// files written, -1 when one could not be written.
int writeRoomShots(const QString& outDir);

}  // namespace orbelin::gallery
