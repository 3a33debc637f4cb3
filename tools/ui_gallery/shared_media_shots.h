#pragma once

#include <QtCore/QString>

namespace orbelin::gallery {

// The "Shared media" section on its photos tab (tiles from an in-process dev server) and on
// its files tab (a page of files, one downloading), in both languages and themes, as
// shared-media-<tab>-<lang>-<theme>.png. Returns the number of files written, -1 when one
// could not be written.
int writeSharedMediaShots(const QString& outDir);

}  // namespace orbelin::gallery
