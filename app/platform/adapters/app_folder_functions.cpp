/*
 * Builds the callables that tell services which folders to use. Each one owns its copy of the
 * AppFolders and asks it anew on every call, so building one touches no disk. The desktop variants
 * resolve to cache, support or downloads folders, the default ones to places under the temporary
 * folder.
 */
#include "platform/adapters/app_folder_functions.h"

#include "core/files/atomic_file.h"

#include <QtCore/QDir>

namespace orbelin::platform {

namespace {

QString temporarySubdirectory(const core::AppFolders& folders, const QString& name) {
    const QString path = QDir(folders.temporaryDir()).filePath(name);
    // mkpath also succeeds when the folder already exists, so repeated calls return the same path.
    if (!QDir().mkpath(path)) {
        throw core::FileAccessError("cannot create a temporary sub-folder");
    }
    return path;
}

}  // namespace

DirectoryFunction desktopChatFilesDir(core::AppFolders folders) {
    return [folders = std::move(folders)] {
        return folders.appCacheSubdirectory(QStringLiteral("chat_files"));
    };
}

DirectoryFunction desktopPostVideosDir(core::AppFolders folders) {
    return [folders = std::move(folders)] {
        return folders.appCacheSubdirectory(QStringLiteral("post_videos"));
    };
}

DirectoryFunction chatOutboxDir(core::AppFolders folders) {
    return [folders = std::move(folders)] {
        return folders.appSupportSubdirectory(QStringLiteral("chat_outbox"));
    };
}

DirectoriesFunction desktopPickedFilesDirs() {
    return [] {
        return QStringList();
    };
}

DirectoryFunction desktopDownloadsDir(core::AppFolders folders) {
    return [folders = std::move(folders)] {
        // The raw root is tested first, so downloadsDir() is asked only when that root is not
        // empty.
        return folders.roots().downloads.isEmpty() ? folders.documentsDir()
                                                   : folders.downloadsDir();
    };
}

DirectoryFunction defaultChatFilesDir(core::AppFolders folders) {
    return [folders = std::move(folders)] {
        return temporarySubdirectory(folders, QStringLiteral("chat_files"));
    };
}

DirectoryFunction defaultPostVideosDir(core::AppFolders folders) {
    return [folders = std::move(folders)] {
        return temporarySubdirectory(folders, QStringLiteral("post_videos"));
    };
}

DirectoriesFunction defaultPickedFilesDirs(core::AppFolders folders) {
    return [folders = std::move(folders)] {
        // This is the temporary folder itself, so the chat_files and post_videos folders of the
        // two functions above lie inside it.
        return QStringList{folders.temporaryDir()};
    };
}

}  // namespace orbelin::platform
