#pragma once

#include "media/metadata/mp4_boxes.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace orbelin::media {

// Rewrites the MP4 in place so that it carries no user data, metadata or XMP: every "udta",
// "meta" and XMP "uuid" box at the top level, in "moov" or in "moov"/"trak" becomes a
// zero-filled "free" box, so no offset changes. Returns the number of boxes blanked.
// The whole box tree is checked before the first write: a malformed file stays untouched.
// Throws Mp4Unreadable. Reads only box headers, on a pool thread.
QCoro::Task<int> stripMp4Metadata(QString path);
int stripMp4MetadataSync(const QString& path);
// The same on an open, seekable, readable and writable device.
int stripMp4MetadataIn(QIODevice& file);

// The duration in the movie header of an MP4 or M4A file, or none when the file is missing,
// unreadable or says nothing usable. Never throws Mp4Unreadable. Runs on a pool thread.
QCoro::Task<std::optional<std::chrono::microseconds>> readMp4Duration(QString path);
std::optional<std::chrono::microseconds> readMp4DurationSync(const QString& path);
std::optional<std::chrono::microseconds> readMp4DurationIn(QIODevice& file);

}  // namespace orbelin::media
