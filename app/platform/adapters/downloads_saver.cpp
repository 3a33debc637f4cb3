#include "platform/adapters/downloads_saver.h"

#include "core/files/atomic_file.h"
#include "platform/adapters/worker_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace orbelin::platform {

namespace {

QString copyToFreeName(const QString& path, const QString& folder) {
    if (!QFileInfo(path).isFile()) {
        throw core::FileAccessError("source file not found");
    }
    if (!QDir().mkpath(folder)) {
        throw core::FileAccessError("downloads folder not created");
    }
    const QString fileName = QFileInfo(path).fileName();
    const QDir dir(folder);
    for (int n = 0;; ++n) {
        const QString target = dir.filePath(downloadsCandidateName(fileName, n));
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            continue;
        }
        // QFile::copy never replaces a file, so a name taken meanwhile just moves us on.
        if (QFile::copy(path, target)) {
            return target;
        }
        if (!QFileInfo::exists(target)) {
            throw core::FileAccessError("file not copied");
        }
    }
}

}  // namespace

QString downloadsCandidateName(const QString& fileName, int n) {
    // A leading dot starts the name, not an extension (".bashrc" has none).
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString ext = dot > 0 ? fileName.mid(dot) : QString();
    if (n == 0) {
        return base + ext;
    }
    return QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
}

QCoro::Task<QString> saveFileToDownloads(QString path, QString folder) {
    auto work = [path = std::move(path), folder = std::move(folder)] {
        return copyToFreeName(path, folder);
    };
    co_return co_await runInWorker(std::move(work));
}

QCoro::Task<void> DesktopGallerySaver::save(QString path, bool isVideo) {
    Q_UNUSED(isVideo);  // photos and videos land in the same folder
    QString folder = downloadsFolder_();
    co_await saveFileToDownloads(std::move(path), std::move(folder));
}

}  // namespace orbelin::platform
