/*
 * Does no work: compress ignores its path and returns nullopt, so cancel has nothing to stop.
 */
#include "platform/adapters/video_compressor.h"

namespace orbelin::platform {

QCoro::Task<void> DesktopVideoTools::cancel() {
    co_return;
}

QCoro::Task<std::optional<CompressedVideo>> DesktopVideoTools::compress(QString path) {
    Q_UNUSED(path);
    co_return std::nullopt;
}

}  // namespace orbelin::platform
