/*
 * Picks photos through the open-file dialog and cuts the chosen list to the caller's limit; taking
 * a photo yields nullopt.
 */
#include "platform/adapters/post_media_picker.h"

#include "platform/adapters/file_dialogs.h"

#include <algorithm>

namespace orbelin::platform {

QCoro::Task<QStringList> DesktopPostMediaPicker::pickPhotos(int limit) {
    const QStringList paths = co_await dialogs_.pickImageFilePaths();
    // A negative limit counts as 0, and the count never exceeds the list, as first() requires: 5
    // paths with limit 3 give the first 3.
    const qsizetype count = std::min<qsizetype>(std::max(limit, 0), paths.size());
    co_return paths.first(count);
}

QCoro::Task<std::optional<QString>> DesktopPostMediaPicker::takePhoto() {
    co_return std::nullopt;
}

}  // namespace orbelin::platform
