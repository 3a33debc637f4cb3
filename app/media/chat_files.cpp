/*
 * Keeps the chat-files folder, with its one subfolder per media id, within limits of age and size,
 * and deletes the folders of given ids. Both coroutines resolve the folder path first, pass the
 * file work to a worker, and log an exception instead of letting it out. Pruning measures the
 * subfolders, drops outdated ones as it goes, then drops the oldest of the rest until the total
 * fits. The downloader names its folders with safePathSegment too, so a change to that mapping
 * would make existing folders unreachable by id.
 */
#include "media/chat_files.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/files/atomic_file.h"
#include "core/files/confined_path.h"
#include "platform/adapters/worker_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <optional>
#include <vector>

namespace orbelin::media {

namespace {

// Hidden and system entries take room too, so they are listed. Leaving out "." and ".." keeps
// measure from descending into the same folder or its parent.
constexpr QDir::Filters kAllEntries =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// Links are never followed: neither symbolic links nor, on Windows, junctions.
bool isLink(const QFileInfo& entry) {
    return entry.isSymLink() || entry.isJunction();
}

struct MediaFolder {
    QString path;
    std::int64_t size = 0;
    core::Timestamp newest;  // the epoch for a folder without files
};

// Sums the files below `dir` and keeps their latest modification time; links are skipped.
void measure(const QString& dir, MediaFolder& folder) {
    const QDir qdir(dir);
    // An unreadable folder would list as empty, keep the epoch as its newest time and so look
    // outdated. Throwing keeps it from being deleted on that ground.
    if (!qdir.isReadable()) {
        throw core::FileAccessError("chat files folder not readable");
    }
    const QFileInfoList entries = qdir.entryInfoList(kAllEntries, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (isLink(entry)) {
            continue;
        }
        if (entry.isDir()) {
            // The same record goes down the tree, so nested files add to one size and one newest
            // time.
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

// Pruning deletes only what lies inside the chat-files folder, also when an entry was
// swapped for a link (or a junction) after it was measured.
bool removeMediaFolder(const QString& root, const QString& path) {
    // The path handed back is the one deleted, not the one passed in. Without a value nothing is
    // deleted, and the caller goes on counting the folder's size.
    const std::optional<QString> inside = core::canonicalPathInside(root, path);
    if (!inside) {
        return false;
    }
    try {
        removeFolder(*inside);
        return true;
    } catch (const core::FileAccessError& error) {
        // A file held open (Windows) keeps its folder: it is skipped, not the end of pruning.
        core::logFailure(lcMedia, QStringLiteral("chat media folder not pruned"), error);
        return false;
    }
}

void pruneFolder(const QString& root, core::Timestamp cutoff) {
    const QDir rootDir(root);
    // A root that does not exist yet has nothing to prune and is no error.
    if (!rootDir.exists()) {
        return;
    }
    if (!rootDir.isReadable()) {
        throw core::FileAccessError("chat files folder not readable");
    }
    std::vector<MediaFolder> kept;
    std::int64_t total = 0;  // also the folders that could not be deleted: they still take room
    const QFileInfoList entries = rootDir.entryInfoList(kAllEntries, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Links and loose files directly below the root are neither deleted nor counted.
        if (isLink(entry) || !entry.isDir()) {
            continue;
        }
        MediaFolder folder{entry.filePath()};
        measure(folder.path, folder);
        // The comparison is strict, so a folder exactly at the cutoff stays. A folder without
        // files still has the epoch here and goes in this pass.
        if (folder.newest < cutoff) {
            if (!removeMediaFolder(root, folder.path)) {
                total += folder.size;
            }
        } else {
            kept.push_back(folder);
            total += folder.size;
        }
    }
    // Stable, so folders with equal times stay in the name order of the listing.
    std::stable_sort(kept.begin(), kept.end(), [](const MediaFolder& a, const MediaFolder& b) {
        return a.newest < b.newest;
    });
    // Oldest first: with 300, 200 and 100 MiB kept, the total of 600 exceeds 500, so the first
    // folder goes and the loop ends at 300. A folder that cannot be removed leaves the total as it
    // was, and the next one is tried.
    for (const MediaFolder& folder : kept) {
        if (total <= kChatFilesMaxBytes) {
            break;
        }
        if (removeMediaFolder(root, folder.path)) {
            total -= folder.size;
        }
    }
}

void forgetIn(const QString& root, const QStringList& mediaIds) {
    const QDir rootDir(root);
    for (const QString& id : mediaIds) {
        // The segment holds no separator or dot, so the path is a direct child of the root.
        const QString path = rootDir.filePath(safePathSegment(id));
        const QFileInfo info(path);
        // exists() looks at a link's target and is false for a dangling link, so links are tested
        // on their own. An id without any entry falls through both branches and is no error.
        if (isLink(info) || (info.exists() && !info.isDir())) {
            // Only the entry itself goes: a link is never followed out of the folder.
            if (!QFile::remove(path) && !QDir().rmdir(path)) {
                throw core::FileAccessError("chat file not deleted");
            }
        } else if (info.isDir()) {
            if (const std::optional<QString> inside = core::canonicalPathInside(root, path)) {
                removeFolder(*inside);
            }
        }
    }
}

}  // namespace

QString safePathSegment(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        // Tested per code point, so an emoji becomes one "_" rather than two; "a.b/c" becomes
        // "a_b_c".
        const bool allowed = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
                             (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
        out.append(allowed ? QChar(static_cast<char16_t>(c)) : QLatin1Char('_'));
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QCoro::Task<void> pruneChatFiles(platform::DirectoryFunction chatFilesDir,
                                 const core::Clock& clock) {
    // Computed before the first suspension; the worker gets the finished cutoff and does not use
    // the clock reference.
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
        // The closure owns the path and the ids, so the worker holds no reference into this
        // coroutine.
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
