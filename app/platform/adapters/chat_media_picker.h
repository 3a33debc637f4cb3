#pragma once

#include "platform/adapters/picked_media.h"

#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace orbelin::platform {

class FileDialogs;

// The room composer's pickers.
class ChatMediaPicker {
public:
    virtual ~ChatMediaPicker() = default;

    // At most `limit` items.
    virtual QCoro::Task<std::vector<PickedMedia>> pickGallery(int limit) = 0;
    virtual QCoro::Task<std::optional<PickedImage>> takePhoto() = 0;
    virtual QCoro::Task<std::optional<PickedVideo>> recordVideo() = 0;
    virtual QCoro::Task<std::optional<PickedFile>> pickFile() = 0;
};

// The open-file dialog stands in for the gallery; there is no camera. The gallery offers
// images only: a video can still go as a document through pickFile().
class DesktopMediaPicker final : public ChatMediaPicker {
public:
    explicit DesktopMediaPicker(FileDialogs& dialogs) : dialogs_(dialogs) {}

    QCoro::Task<std::vector<PickedMedia>> pickGallery(int limit) override;
    QCoro::Task<std::optional<PickedImage>> takePhoto() override;
    QCoro::Task<std::optional<PickedVideo>> recordVideo() override;
    QCoro::Task<std::optional<PickedFile>> pickFile() override;

private:
    FileDialogs& dialogs_;
};

// True for ".mp4", ".mov", ".m4v", ".3gp", ".mkv", ".webm", ".avi" in any case.
bool hasVideoExtension(const QString& path);

// The gallery's rule: drop the videos, keep the first `limit` paths in order.
QStringList galleryImagePaths(const QStringList& paths, int limit);

}  // namespace orbelin::platform
