/*
 * Disposes of files one at a time through a replaceable deleter: the default removes the file and
 * throws on failure, the keeping one leaves it in place.
 */
#include "platform/adapters/temporary_files.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/files/atomic_file.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace orbelin::platform {

QCoro::Task<void> deleteFileQuietly(QString path) {
    const QFileInfo info(path);
    // isDir() follows links, so without the second test a link to a folder would be refused as a
    // folder.
    if (info.isDir() && !info.isSymLink()) {
        throw core::FileAccessError("not a file");
    }
    if (!QFile::remove(path)) {
        throw core::FileAccessError("file not deleted");
    }
    co_return;
}

QCoro::Task<void> deleteTemporaryFiles(QStringList paths, FileDeleter deleter) {
    for (const QString& path : paths) {
        try {
            // Awaited inside the try, because a deleter's coroutine delivers its exception at the
            // co_await.
            co_await deleter(path);
        } catch (...) {
            core::logFailure(lcMedia, QStringLiteral("media: could not delete a temporary photo"),
                             std::current_exception());
        }
    }
}

FileDeleter keepFileDeleter() {
    return [](QString) -> QCoro::Task<void> {
        co_return;
    };
}

}  // namespace orbelin::platform
