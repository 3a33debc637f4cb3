/*
 * Downloads media into a folder per id below the chat-files folder, with callers for the same id
 * sharing one running transfer. download() refuses blocked names, joins or starts a Job, then
 * waits for its result or the caller's own cancellation. fetch() reuses a complete local copy or
 * streams into a part file, checks the length and renames it into place. The map of running jobs
 * is reached through weak pointers after a wait, because the downloader may be gone by then.
 * openFile() and showInFolder() hand a local path to functions supplied by the platform.
 */
#include "media/media_downloader.h"

#include "core/api/api_error.h"
#include "core/api/http_client.h"
#include "core/files/atomic_file.h"
#include "core/files/confined_path.h"
#include "core/runtime/async/shared_future.h"
#include "media/chat_file_names.h"
#include "media/chat_files.h"
#include "media/media_errors.h"
#include "platform/adapters/file_types.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>

#include <filesystem>
#include <system_error>
#include <vector>

namespace orbelin::media {

// Shared by fetch() and the waiting callers. It carries copies of the paths and the marker, so
// fetch() needs no member of the downloader once started.
struct MediaDownloader::Job {
    MediaFile item;
    QString root;    // the chat-files folder
    QString folder;  // its media folder
    QString path;    // the final name
    platform::DownloadMarker marker;
    core::CancelTokenPtr own = core::CancelToken::create();
    int waiting = 0;  // callers not cancelled yet
    core::SharedFuture<QString> result;
};

namespace {

// A name no other attempt uses, beside the final one (pruning counts it like any file).
QString partPathFor(const QString& path) {
    // The 64 random bits are written as 16 hex digits padded with zeros, giving names like
    // "a.jpg.00000000000000ff.part".
    return QStringLiteral("%1.%2.part")
        .arg(path)
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// Replaces the target in one step: readers see the old file or the new one.
void replaceWith(const QString& part, const QString& target) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(part.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (error) {
        throw core::FileAccessError("downloaded file not renamed");
    }
}

void touch(const QString& path) {
    QFile file(path);
    // ReadWrite keeps the contents; WriteOnly alone would truncate the file.
    if (file.open(QIODevice::ReadWrite)) {
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    }
}

}  // namespace

MediaDownloader::MediaDownloader(core::HttpClient& storageClient,
                                 platform::DirectoryFunction chatFilesDir,
                                 platform::FileOpener opener, platform::DownloadMarker marker,
                                 platform::FolderShower folderShower)
    : storageClient_(storageClient)
    , chatFilesDir_(std::move(chatFilesDir))
    , opener_(std::move(opener))
    , marker_(std::move(marker))
    , folderShower_(std::move(folderShower)) {}

MediaDownloader::~MediaDownloader() {
    // The map is emptied first and the copy iterated, because a cancelled job may finish at once
    // and its callback removes entries from the shared map.
    const Running running = std::exchange(*running_, {});
    for (const std::shared_ptr<Job>& job : running) {
        job->own->cancel(QStringLiteral("mediaDownloader destroyed"));
    }
}

QCoro::Task<QString> MediaDownloader::download(MediaFile item, core::CancelTokenPtr cancel) {
    const QString name = localFileNameFor(item);
    // Tests the name the file will have on disk, before any transfer. Other kinds get an extension
    // fixed by localFileNameFor and skip the test.
    if (item.kind == MediaFileKind::file && platform::isBlockedFileName(name)) {
        throw BlockedFileType();
    }
    // A caller that has already given up must not start a transfer.
    if (cancel && cancel->isCancelled()) {
        throw core::ApiError::cancelled();
    }
    std::shared_ptr<Job> job = running_->value(item.id);
    if (!job) {
        job = std::make_shared<Job>();
        job->root = chatFilesDir_();
        job->folder = QDir(job->root).filePath(safePathSegment(item.id));
        job->path = QDir(job->folder).filePath(name);
        // Moved only after the id and name were used; from here on the item is read through the
        // job.
        job->item = std::move(item);
        job->marker = marker_;
        running_->insert(job->item.id, job);
        job->result = core::SharedFuture<QString>::fromTask(fetch(storageClient_, job));
        // With a local copy fetch() can finish without suspending. The entry is then dropped here
        // and no callback is needed.
        if (job->result.isDone()) {
            running_->remove(job->item.id);
        } else {
            // The raw pointer is only compared, so that an older job does not remove a newer one
            // under the same id. Capturing the shared pointer would let the job keep itself alive
            // through its own result.
            auto unregister = job->result.onDone(
                [running = std::weak_ptr<Running>(running_), id = job->item.id, raw = job.get()] {
                    const auto map = running.lock();
                    if (map && map->value(id).get() == raw) {
                        map->remove(id);
                    }
                });
            Q_UNUSED(unregister);  // kept until the future is done
        }
    }
    // The shared download stops only when every caller has stopped waiting.
    ++job->waiting;
    const core::SharedFuture<QString> future = job->result;
    std::vector<core::CancelTokenPtr> stops{cancel};
    auto waiting = core::SharedFuture<QString>::waitUntilDoneOr(future, std::move(stops));
    // Only locals after this wait: the downloader may be gone when it ends.
    const std::weak_ptr<Running> running = running_;
    const bool done = co_await std::move(waiting);
    if (!done) {
        // With two callers, the first to cancel brings the count from 2 to 1 and the transfer goes
        // on; the second brings it to 0 and stops it.
        if (--job->waiting == 0) {
            // A later caller starts afresh instead of joining a cancelled download.
            const auto map = running.lock();
            if (map && map->value(job->item.id) == job) {
                map->remove(job->item.id);
            }
            job->own->cancel(cancel->reason());
        }
        throw core::ApiError::cancelled();
    }
    --job->waiting;
    co_return future.result();
}

QCoro::Task<QString> MediaDownloader::fetch(core::HttpClient& client, std::shared_ptr<Job> job) {
    // The reference stays valid across suspensions because this coroutine holds its own share of
    // the job.
    const MediaFile& item = job->item;
    const QFileInfo existing(job->path);
    // A regular file of the expected length counts as already downloaded. A link or another length
    // leads to a new transfer.
    if (existing.isFile() && !existing.isSymLink() && existing.size() == item.size) {
        touch(job->path);  // keeps it from being pruned; a failure changes nothing else
        co_return job->path;
    }
    if (!QDir().mkpath(job->folder)) {
        throw core::FileAccessError("chat files folder not created");
    }
    // The media folder must be a real folder inside the chat-files folder (not a link
    // planted to lead elsewhere), and the name a plain file inside it.
    const bool inside =
        core::canonicalPathInside(job->root, job->folder).has_value() &&
        !QFileInfo(job->folder).isSymLink() &&
        QFileInfo(job->path).absolutePath() == QFileInfo(job->folder).absoluteFilePath();
    if (!inside) {
        throw core::FileAccessError("chat file outside its media folder");
    }

    const QString part = partPathFor(job->path);
    auto file = std::make_shared<QFile>(part);
    // NewOnly fails if the name exists, so nothing already there is overwritten. Unbuffered passes
    // each chunk straight to the system, so a full disk shows up in the write below.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        throw core::FileAccessError("chat file not created");
    }
    // The counter and the file are shared with the sink, which moves away with the request, so
    // both sides see the same progress.
    const auto written = std::make_shared<qint64>(0);
    std::exception_ptr failure;
    try {
        core::HttpRequest request;
        request.url = QUrl(item.url, QUrl::StrictMode);
        request.responseKind = core::ResponseKind::bytes;
        request.cancel = job->own;
        const qint64 expected = item.size;
        request.deadline = core::transferDeadline(expected);
        request.bodySink = [file, written, expected](const QByteArray& chunk) {
            // Tested before writing, so the part file does not outgrow the expected size: with 900
            // of 1000 bytes written, a chunk of 200 is refused.
            if (*written + chunk.size() > expected) {
                throw SizeMismatch();  // a longer body stops at once
            }
            if (file->write(chunk) != chunk.size()) {
                throw core::FileAccessError("chat file not written");
            }
            *written += chunk.size();
        };
        // Transport errors become ApiError here; other exceptions keep their type for the outer
        // handler.
        try {
            auto sending = client.send(std::move(request));
            co_await std::move(sending);
        } catch (const core::TransportError& error) {
            throw core::ApiError::fromTransportError(error.failure());
        }
        // The sink catches a body that is too long; this catches one that ended early.
        if (*written != expected) {
            throw SizeMismatch();
        }
        if (!file->flush()) {
            throw core::FileAccessError("chat file not written");
        }
        // Closed before the rename, since Windows does not normally rename an open file.
        file->close();
        replaceWith(part, job->path);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation ends up here too. The rename is the last step that can fail above, so an older
    // file under the final name is still intact.
    if (failure) {
        file->close();
        QFile::remove(part);  // a failure to delete it is left to pruning
        std::rethrow_exception(failure);
    }
    // Runs for new downloads only, as a reused copy returned earlier. The marker may be empty.
    if (job->marker) {
        job->marker(job->path);
    }
    co_return job->path;
}

QCoro::Task<void> MediaDownloader::openFile(QString path) {
    const QString name = QFileInfo(path).fileName();
    // The path need not come from download(), so the name is tested again before it is opened.
    if (platform::isBlockedFileName(name)) {
        throw BlockedFileType();
    }
    if (!opener_(path, platform::mimeTypeForFileName(name))) {
        throw NoAppForFile();
    }
    co_return;
}

bool MediaDownloader::showInFolder(const QString& path) const {
    // Without a folder shower the answer is false, the same as when showing fails.
    return folderShower_ && folderShower_(path);
}

}  // namespace orbelin::media
