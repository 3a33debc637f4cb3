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

// By the name's extension (fileExtension: lower case, trailing dots and spaces ignored);
// unknown or none is `other`.
FileType fileTypeIcon(const QString& name);

// The symbol of a file type in the Material icons font.
char32_t fileTypeGlyph(FileType type);

// "<n> B" under 1024, whole KB (rounded) up to 1,048,575, else MB with one decimal;
// negative sizes as "0 B".
QString formatFileSize(qint64 bytes);

// "m:ss" of the rounded seconds, minutes not padded; negatives as "0:00".
QString formatDurationMs(qint64 ms);

}  // namespace orbelin::media
