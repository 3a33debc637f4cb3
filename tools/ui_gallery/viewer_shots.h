#pragma once

#include <QtCore/QString>

namespace orbelin::gallery {

// The media viewer over a window: a photo page and a video page's poster, their pictures
// from an in-process dev server, in both languages and themes, as viewer-<page>-<lang>-
// <theme>.png. Returns the number of files written, -1 when one could not be written.
int writeViewerShots(const QString& outDir);

}  // namespace orbelin::gallery
