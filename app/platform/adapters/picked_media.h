#pragma once

#include <QtCore/QString>

#include <variant>

namespace orbelin::platform {

// What the pickers hand out: files on this device.
struct PickedImage {
    QString path;
};

struct PickedVideo {
    QString path;
};

// A document; `name` is the file name as the picker showed it.
struct PickedFile {
    QString path;
    QString name;
};

using PickedMedia = std::variant<PickedImage, PickedVideo, PickedFile>;

inline const QString& pickedPath(const PickedMedia& media) {
    return std::visit([](const auto& item) -> const QString& { return item.path; }, media);
}

}  // namespace orbelin::platform
