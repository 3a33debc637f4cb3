#pragma once

#include <QtCore/QString>

namespace orbelin::gallery {

// Message bubbles of every kind drawn in the room (texts, quotes, mentions, states, group
// senders, albums of 1 to 10 photos, videos, files, uploads, fallbacks), their photos from
// an in-process dev server, in both languages and themes, as bubbles-<page>-<lang>-<theme>.png.
// Returns the number of files written, -1 when one could not be written.
int writeBubbleShots(const QString& outDir);

}  // namespace orbelin::gallery
