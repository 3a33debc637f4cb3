#include "platform/adapters/downloads_saver.h"

#include "core/files/atomic_file.h"
#include "platform/adapters/worker_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace orbelin::platform {

namespace {

// Copies into a file this call created itself: a name taken meanwhile, also by a second
// save running at the same time, moves on to the next "(n)".
void copyInto(QFile& source, QFile& target) {
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer;
    while (!source.atEnd()) {
        buffer = source.read(kChunk);
        if (buffer.isEmpty() && source.error() != QFileDevice::NoError) {
            throw core::FileAccessError("file not read");
        }
        if (target.write(buffer) != buffer.size()) {
            throw core::FileAccessError("file not copied");
        }
    }
    if (!target.flush()) {
        throw core::FileAccessError("file not copied");
    }
}

QString copyToFreeName(const QString& path, const QString& folder) {
    QFile source(path);
    if (!QFileInfo(path).isFile() || !source.open(QIODevice::ReadOnly)) {
        throw core::FileAccessError("source file not found");
    }
    if (!QDir().mkpath(folder)) {
        throw core::FileAccessError("downloads folder not created");
    }
    const QString fileName = QFileInfo(path).fileName();
    const QDir dir(folder);
    for (int n = 0;; ++n) {
        const QString target = dir.filePath(downloadsCandidateName(fileName, n));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
                continue;
            }
            throw core::FileAccessError("file not copied");
        }
        try {
            copyInto(source, out);
        } catch (...) {
            out.close();
            QFile::remove(target);
            throw;
        }
        return target;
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

QCoro::Task<QString> saveFileToDownloads(QString path, QString folder, DownloadMarker marker) {
    auto work = [path = std::move(path), folder = std::move(folder), marker = std::move(marker)] {
        QString target = copyToFreeName(path, folder);
        if (marker) {
            marker(target);  // a copy of a received file is still from the internet
        }
        return target;
    };
    co_return co_await runInWorker(std::move(work));
}

QCoro::Task<void> DesktopGallerySaver::save(QString path, bool isVideo) {
    Q_UNUSED(isVideo);  // photos and videos land in the same folder
    QString folder = downloadsFolder_();
    co_await saveFileToDownloads(std::move(path), std::move(folder), marker_);
}

}  // namespace orbelin::platform
