#pragma once

#include <QtCore/QString>

namespace orbelin::media {

// The kind of symbol a file row shows, by the file name's extension.
enum class FileType {
    pdf,
    image,
    video,
    audio,
    archive,
    document,
    spreadsheet,
    presentation,
    other
};

// Case-insensitive on the last extension; a name without one (or a dot file) is `other`.
FileType fileTypeIcon(const QString& name);

// "<n> B" under 1 KB, then KB, MB, GB (1024 steps) with one decimal, ".0" dropped;
// negative sizes as "0 B".
QString formatFileSize(qint64 bytes);

// "m:ss" of the rounded seconds, minutes not padded; negatives as "0:00".
QString formatDurationMs(qint64 ms);

}  // namespace orbelin::media
