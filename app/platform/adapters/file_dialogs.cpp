/*
 * Reduces the dialog's multiple image choice to one path, so a cancelled dialog comes back as
 * nullopt.
 */
#include "platform/adapters/file_dialogs.h"

namespace orbelin::platform {

QCoro::Task<std::optional<QString>> FileDialogs::pickSingleImageFilePath() {
    const QStringList paths = co_await pickImageFilePaths();
    if (paths.isEmpty()) {
        co_return std::nullopt;
    }
    co_return paths.first();
}

}  // namespace orbelin::platform
