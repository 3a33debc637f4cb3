#include "media/chat_files.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/files/atomic_file.h"
#include "platform/adapters/worker_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <optional>
#include <vector>

namespace orbelin::media {

namespace {

constexpr QDir::Filters kAllEntries =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

struct MediaFolder {
    QString path;
    std::int64_t size = 0;
    core::Timestamp newest;  // the epoch for a folder without files
};

// Sums the files below `dir` and keeps their latest modification time; links are skipped.
void measure(const QString& dir, MediaFolder& folder) {
    const QDir qdir(dir);
    if (!qdir.isReadable()) {
        throw core::FileAccessError("chat files folder not readable");
    }
    const QFileInfoList entries = qdir.entryInfoList(kAllEntries, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) {
            continue;
        }
        if (entry.isDir()) {
            measure(entry.filePath(), folder);
        } else if (entry.isFile()) {
            const QDateTime modified = entry.lastModified();
            if (!modified.isValid()) {
                throw core::FileAccessError("chat file has no modification time");
            }
            folder.size += entry.size();
            folder.newest = std::max(folder.newest, core::Timestamp::fromQDateTime(modified));
        }
    }
}

void removeFolder(const QString& path) {
    if (!QDir(path).removeRecursively()) {
        throw core::FileAccessError("chat files folder not deleted");
    }
}

void pruneFolder(const QString& root, core::Timestamp cutoff) {
    const QDir rootDir(root);
    if (!rootDir.exists()) {
        return;
    }
    if (!rootDir.isReadable()) {
        throw core::FileAccessError("chat files folder not readable");
    }
    std::vector<MediaFolder> kept;
    const QFileInfoList entries = rootDir.entryInfoList(kAllEntries, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir()) {
            continue;
        }
        MediaFolder folder{entry.filePath()};
        measure(folder.path, folder);
        if (folder.newest < cutoff) {
            removeFolder(folder.path);
        } else {
            kept.push_back(folder);
        }
    }
    std::int64_t total = 0;
    for (const MediaFolder& folder : kept) {
        total += folder.size;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const MediaFolder& a, const MediaFolder& b) {
        return a.newest < b.newest;
    });
    for (const MediaFolder& folder : kept) {
        if (total <= kChatFilesMaxBytes) {
            break;
        }
        removeFolder(folder.path);
        total -= folder.size;
    }
}

void forgetIn(const QString& root, const QStringList& mediaIds) {
    const QDir rootDir(root);
    for (const QString& id : mediaIds) {
        const QString path = rootDir.filePath(safePathSegment(id));
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isDir())) {
            // Only the entry itself goes: a link is never followed out of the folder.
            if (!QFile::remove(path)) {
                throw core::FileAccessError("chat file not deleted");
            }
        } else if (info.isDir()) {
            removeFolder(path);
        }
    }
}

}  // namespace

QString safePathSegment(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const bool allowed = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
                             (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
        out.append(allowed ? QChar(static_cast<char16_t>(c)) : QLatin1Char('_'));
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QCoro::Task<void> pruneChatFiles(platform::DirectoryFunction chatFilesDir,
                                 const core::Clock& clock) {
    const core::Timestamp cutoff = clock.now().plus(-kChatFilesMaxAge);
    try {
        QString root = chatFilesDir();
        auto work = [root = std::move(root), cutoff] {
            pruneFolder(root, cutoff);
        };
        co_await platform::runInWorker(std::move(work));
    } catch (...) {
        core::logFailure(lcMedia, QStringLiteral("chat files not pruned"),
                         std::current_exception());
    }
}

QCoro::Task<void> forgetChatFiles(platform::DirectoryFunction chatFilesDir, QStringList mediaIds) {
    try {
        QString root = chatFilesDir();
        auto work = [root = std::move(root), mediaIds = std::move(mediaIds)] {
            forgetIn(root, mediaIds);
        };
        co_await platform::runInWorker(std::move(work));
    } catch (...) {
        core::logFailure(lcMedia, QStringLiteral("chat files not forgotten"),
                         std::current_exception());
    }
}

}  // namespace orbelin::media
