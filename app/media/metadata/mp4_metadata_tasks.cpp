/*
 * Runs the blocking strip and duration functions through runInWorker, each from a coroutine whose
 * lambda owns the path, so the caller's string need not outlive the wait.
 */
#include "media/metadata/mp4_metadata.h"

#include "platform/adapters/worker_task.h"

namespace orbelin::media {

QCoro::Task<int> stripMp4Metadata(QString path) {
    auto work = [path = std::move(path)] {
        return stripMp4MetadataSync(path);
    };
    co_return co_await platform::runInWorker(std::move(work));
}

QCoro::Task<std::optional<std::chrono::microseconds>> readMp4Duration(QString path) {
    auto work = [path = std::move(path)] {
        return readMp4DurationSync(path);
    };
    co_return co_await platform::runInWorker(std::move(work));
}

}  // namespace orbelin::media
