#include "media/media_formats.h"

#include <QtCore/QHash>

#include <array>
#include <cmath>

namespace orbelin::media {

namespace {

const QHash<QString, FileType>& extensionTypes() {
    static const QHash<QString, FileType> types = [] {
        QHash<QString, FileType> map;
        const auto add = [&map](FileType type, std::initializer_list<const char*> extensions) {
            for (const char* extension : extensions) {
                map.insert(QString::fromLatin1(extension), type);
            }
        };
        add(FileType::pdf, {"pdf"});
        add(FileType::image,
            {"jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "bmp", "svg", "tif", "tiff"});
        add(FileType::video, {"mp4", "mov", "mkv", "webm", "avi", "m4v", "3gp"});
        add(FileType::audio, {"mp3", "m4a", "aac", "wav", "ogg", "oga", "opus", "flac"});
        add(FileType::archive, {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz"});
        add(FileType::document, {"doc", "docx", "odt", "rtf", "txt", "md", "pages"});
        add(FileType::spreadsheet, {"xls", "xlsx", "ods", "csv", "numbers"});
        add(FileType::presentation, {"ppt", "pptx", "odp", "key"});
        return map;
    }();
    return types;
}

}  // namespace

FileType fileTypeIcon(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) {
        return FileType::other;
    }
    return extensionTypes().value(name.mid(dot + 1).toLower(), FileType::other);
}

QString formatFileSize(qint64 bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(std::max<qint64>(0, bytes));
    }
    static constexpr std::array<const char*, 3> units{"KB", "MB", "GB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Rounding to one decimal may reach the next unit ("1024.0 KB" is "1 MB").
    while (unit + 1 < units.size() && std::round(value * 10) / 10 >= 1024) {
        value /= 1024;
        ++unit;
    }
    const double rounded = std::round(value * 10) / 10;
    const QString number = rounded == std::floor(rounded) ? QString::number(rounded, 'f', 0)
                                                          : QString::number(rounded, 'f', 1);
    return number + QLatin1Char(' ') + QString::fromLatin1(units[unit]);
}

QString formatDurationMs(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, std::llround(static_cast<double>(ms) / 1000));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace orbelin::media
