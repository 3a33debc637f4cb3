/*
 * Hands the paths to deleteTemporaryFiles with a copy of the stored deleter, or deleteFileQuietly
 * when there is none.
 */
#include "platform/adapters/attachment_preparer.h"

namespace orbelin::platform {

QCoro::Task<void> AttachmentPreparer::deleteFiles(QStringList paths) const {
    FileDeleter deleter = deleter_ ? *deleter_ : FileDeleter(deleteFileQuietly);
    co_await deleteTemporaryFiles(std::move(paths), std::move(deleter));
}

}  // namespace orbelin::platform
