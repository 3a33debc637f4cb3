#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::platform {

class FileDialogs;

// The post composer's photo pickers.
class PostMediaPicker {
public:
    virtual ~PostMediaPicker() = default;

    // Paths of chosen images, at most `limit`.
    virtual QCoro::Task<QStringList> pickPhotos(int limit) = 0;
    virtual QCoro::Task<std::optional<QString>> takePhoto() = 0;
};

// The open-file dialog's image filter decides; there is no camera.
class DesktopPostMediaPicker final : public PostMediaPicker {
public:
    explicit DesktopPostMediaPicker(FileDialogs& dialogs) : dialogs_(dialogs) {}

    QCoro::Task<QStringList> pickPhotos(int limit) override;
    QCoro::Task<std::optional<QString>> takePhoto() override;

private:
    FileDialogs& dialogs_;
};

}  // namespace orbelin::platform
