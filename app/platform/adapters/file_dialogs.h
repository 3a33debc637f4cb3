#pragma once

#include "platform/adapters/picked_media.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::platform {

// The system's open-file dialog. Only entries that are local files are returned; a
// cancelled dialog gives an empty list or nullopt.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Images, several allowed.
    virtual QCoro::Task<QStringList> pickImageFilePaths() = 0;
    // Any file type; the first chosen entry.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile() = 0;

    // The first path of pickImageFilePaths().
    QCoro::Task<std::optional<QString>> pickSingleImageFilePath();
};

}  // namespace orbelin::platform
