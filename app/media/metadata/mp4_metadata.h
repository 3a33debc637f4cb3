#pragma once

#include "media/metadata/mp4_boxes.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace orbelin::media {

// Rewrites the MP4 in place so that it carries no user data, metadata or XMP: every "udta",
// "meta", "ilst" and XMP "uuid" box at any depth (the top level, "moov" and every box of box
// lists below it, the boxes after a video or audio sample entry's fields, movie fragments)
// becomes a zero-filled "free" box, so no offset changes. Returns the number of boxes blanked.
// The whole box tree is checked before the first write: a malformed file stays untouched.
// Reads box headers through one small window, on a pool thread.
//
// Throws Mp4Unreadable for a file it cannot read or rewrite, which must then not be sent: it
// is unstripped, or part blanked when a write failed. There is no result that hands the
// original file back.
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
