#pragma once

#include "platform/adapters/prepared_image.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::platform {

class FileDialogs;

// The photo of a profile or a group: nullopt when the user cancels; ImageUnreadable when
// the chosen file is not an image.
class AvatarPhotoPicker {
public:
    virtual ~AvatarPhotoPicker() = default;

    // `title` names the crop step where there is one.
    virtual QCoro::Task<std::optional<PreparedImage>> pick(QString title) = 0;
};

// One image from the open-file dialog, cropped to its centre square on a pool thread.
class DesktopAvatarPicker final : public AvatarPhotoPicker {
public:
    explicit DesktopAvatarPicker(FileDialogs& dialogs) : dialogs_(dialogs) {}

    QCoro::Task<std::optional<PreparedImage>> pick(QString title) override;

private:
    FileDialogs& dialogs_;
};

// The avatar of an image file's bytes; throws ImageUnreadable.
QCoro::Task<PreparedImage> prepareAvatarImage(QByteArray bytes);

}  // namespace orbelin::platform
