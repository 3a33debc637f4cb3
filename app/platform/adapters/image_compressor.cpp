/*
 * Moves image compression off the calling thread: each method packs its input into a job, hands it
 * to runInWorker() and awaits the result. The image work itself is in compressJpegInBackground(),
 * and no state is kept between calls.
 */
#include "platform/adapters/image_compressor.h"

#include "core/files/atomic_file.h"
#include "platform/adapters/image_jobs.h"

#include "platform/adapters/worker_task.h"

namespace orbelin::platform {

QByteArray readExistingFile(const QString& path) {
    // No value becomes an exception here, which keeps an absent file apart from the nullopt that
    // means "not an image".
    std::optional<QByteArray> bytes = core::readWholeFile(path);
    if (!bytes) {
        throw core::FileAccessError("file not found");
    }
    return std::move(*bytes);
}

QCoro::Task<std::optional<QByteArray>> DesktopImageCompressor::compressFile(QString path,
                                                                            int maxHeight,
                                                                            int maxWidth,
                                                                            int quality) {
    // Read on the worker too: the UI thread never waits on the disk.
    auto work = [path = std::move(path), maxHeight, maxWidth, quality] {
        return compressJpegInBackground(readExistingFile(path), maxHeight, maxWidth, quality);
    };
    co_return co_await runInWorker(std::move(work));
}

QCoro::Task<std::optional<QByteArray>> DesktopImageCompressor::compressBytes(QByteArray bytes,
                                                                             int maxHeight,
                                                                             int maxWidth,
                                                                             int quality) {
    auto work = [bytes = std::move(bytes), maxHeight, maxWidth, quality] {
        return compressJpegInBackground(bytes, maxHeight, maxWidth, quality);
    };
    co_return co_await runInWorker(std::move(work));
}

}  // namespace orbelin::platform
