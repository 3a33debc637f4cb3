#include "platform/adapters/avatar_photo_picker.h"

#include "core/l10n/image_unreadable.h"
#include "platform/adapters/file_dialogs.h"
#include "platform/adapters/image_compressor.h"
#include "platform/adapters/image_jobs.h"

#include "platform/adapters/worker_task.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

namespace orbelin::platform {

QCoro::Task<PreparedImage> prepareAvatarImage(QByteArray bytes) {
    auto work = [bytes = std::move(bytes)] {
        return avatarJpegInBackground(bytes);
    };
    std::optional<QByteArray> jpeg = co_await runInWorker(std::move(work));
    if (!jpeg) {
        throw core::ImageUnreadable();
    }
    // Our own encoder wrote it, so the header holds the size and no metadata.
    QBuffer buffer(&*jpeg);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer, "jpeg").size();
    if (!size.isValid() || size.isEmpty()) {
        throw core::ImageUnreadable();
    }
    co_return PreparedImage{*jpeg, size.width(), size.height()};
}

QCoro::Task<std::optional<PreparedImage>> DesktopAvatarPicker::pick(QString title) {
    Q_UNUSED(title);  // the desktop crops without a crop screen
    const std::optional<QString> path = co_await dialogs_.pickSingleImageFilePath();
    if (!path) {
        co_return std::nullopt;
    }
    // Read on a pool thread: the picked file may be large, and the UI never waits on the disk.
    auto read = [file = *path] {
        return readExistingFile(file);
    };
    QByteArray bytes = co_await runInWorker(std::move(read));
    co_return co_await prepareAvatarImage(std::move(bytes));
}

}  // namespace orbelin::platform
