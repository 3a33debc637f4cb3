#pragma once

#include "platform/adapters/directory_function.h"
#include "platform/adapters/temporary_files.h"

#include <optional>

namespace orbelin::platform {

class ImagePreparer;
class VideoCompressor;

// Turns picked files into attachments in the outbox folder. `deleter` decides what happens
// to a picked file once prepared: absent, it is deleted (phone pickers hand out copies);
// the desktop gives keepFileDeleter(), because its pickers hand out the user's own files.
class AttachmentPreparer {
public:
    AttachmentPreparer(ImagePreparer& imagePreparer, VideoCompressor& videoCompressor,
                       DirectoryFunction outboxDirectory,
                       std::optional<FileDeleter> deleter = std::nullopt)
        : imagePreparer_(imagePreparer)
        , videoCompressor_(videoCompressor)
        , outboxDirectory_(std::move(outboxDirectory))
        , deleter_(std::move(deleter)) {}

    ImagePreparer& imagePreparer() const { return imagePreparer_; }
    VideoCompressor& videoCompressor() const { return videoCompressor_; }
    const DirectoryFunction& outboxDirectory() const { return outboxDirectory_; }
    const std::optional<FileDeleter>& deleter() const { return deleter_; }

    // Disposes of picked or temporary files through the deleter, or deletes them when there
    // is none; failures are logged and skipped.
    QCoro::Task<void> deleteFiles(QStringList paths) const;

private:
    ImagePreparer& imagePreparer_;
    VideoCompressor& videoCompressor_;
    DirectoryFunction outboxDirectory_;
    std::optional<FileDeleter> deleter_;
};

}  // namespace orbelin::platform
