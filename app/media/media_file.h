#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::media {

enum class MediaFileKind { image, video, audio, file };

// What the media service needs of a server media item to bring it to disk.
struct MediaFile {
    QString id;
    MediaFileKind kind = MediaFileKind::file;
    QString url;
    qint64 size = 0;
    std::optional<QString> name;
};

}  // namespace orbelin::media
