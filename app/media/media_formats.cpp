/*
 * Turns a media file's name, size and duration into the symbol and short texts a file row shows. A
 * name passes through fileTypeIcon to a FileType, which fileTypeGlyph turns into a font symbol;
 * the two formatters stand alone. The only shared state is one constant table, so the functions
 * can be called in any order.
 */
#include "media/media_formats.h"

#include "platform/adapters/file_types.h"

#include <QtCore/QHash>

#include <cmath>

namespace orbelin::media {

namespace {

const QHash<QString, FileType>& extensionTypes() {
    // Built on the first call and then reused, so the returned reference stays valid. Keys must be
    // lower case, as fileExtension gives them, or a lookup misses.
    static const QHash<QString, FileType> types = [] {
        QHash<QString, FileType> map;
        const auto add = [&map](FileType type, std::initializer_list<const char*> extensions) {
            for (const char* extension : extensions) {
                map.insert(QString::fromLatin1(extension), type);
            }
        };
        add(FileType::pdf, {"pdf"});
        add(FileType::document, {"doc", "docx", "odt", "rtf", "txt"});
        add(FileType::spreadsheet, {"xls", "xlsx", "ods", "csv"});
        add(FileType::presentation, {"ppt", "pptx"});
        add(FileType::archive, {"zip", "rar", "7z"});
        add(FileType::audio, {"mp3", "m4a", "wav"});
        add(FileType::image, {"jpg", "jpeg", "png", "gif", "heic"});
        add(FileType::video, {"mp4", "mov"});
        return map;
    }();
    return types;
}

}  // namespace

FileType fileTypeIcon(const QString& name) {
    return extensionTypes().value(platform::fileExtension(name), FileType::other);
}

char32_t fileTypeGlyph(FileType type) {
    // Without a default case, a compiler that checks enum switches can point out a new type that
    // has no glyph.
    switch (type) {
        case FileType::pdf:
            return 0xe415;  // picture_as_pdf
        case FileType::image:
            return 0xe3f4;  // image
        case FileType::video:
            return 0xe02c;  // movie
        case FileType::audio:
            return 0xe3a1;  // audiotrack
        case FileType::archive:
            return 0xe149;  // archive
        case FileType::document:
            return 0xe873;  // description
        case FileType::spreadsheet:
            return 0xe265;  // table_chart
        case FileType::presentation:
            return 0xe41b;  // slideshow
        case FileType::other:
            break;
    }
    return 0xe24d;  // insert_drive_file
}

QString formatFileSize(qint64 bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(std::max<qint64>(0, bytes));
    }
    // 1,048,576 bytes is the first size shown in MB, as 1.0 MB; 1,572,864 reads 1.5 MB.
    if (bytes > 1'048'575) {
        return QString::number(static_cast<double>(bytes) / 1'048'576, 'f', 1) +
               QStringLiteral(" MB");
    }
    // Halves away from zero: 1536 bytes read 2 KB, 1,048,575 read 1024 KB.
    return QString::number(std::llround(static_cast<double>(bytes) / 1024)) + QStringLiteral(" KB");
}

QString formatDurationMs(qint64 ms) {
    // Rounded before the split into minutes, so 59,500 ms becomes 60 seconds and reads 1:00, not
    // 0:60.
    const qint64 seconds = std::max<qint64>(0, std::llround(static_cast<double>(ms) / 1000));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace orbelin::media
