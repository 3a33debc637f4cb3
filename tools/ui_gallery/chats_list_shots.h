#pragma once

#include <QtCore/QString>

namespace orbelin::gallery {

// The chats list against an in-process dev server: wide (1280 × 800) and narrow
// (900 × 700), empty, the bad-input fixture, archived chats, the row menu and the mute
// sheet, English and Mongolian, light and dark, as chats-<shot>-<lang>-<theme>.png.
// Returns the number of files written, -1 when one could not be written.
int writeChatsListShots(const QString& outDir);

}  // namespace orbelin::gallery
