#pragma once

#include <QtCore/QString>

namespace orbelin::core {

// The roots of the application folders. Empty means the platform has none.
struct AppFolderRoots {
    QString support;  // application support: databases, chat_outbox, preferences
    QString cache;    // application cache: chat_files, post_videos, orbelinMedia, updates
    QString temporary;
    QString downloads;  // the user's Downloads folder
    QString documents;  // the user's documents folder

    // The platform's folders (QStandardPaths; the application name must be set first).
    static AppFolderRoots system();
    // Five sub-folders of `base` ("support", "cache", "tmp", "downloads", "documents"),
    // for tests that point every root into a temporary folder.
    static AppFolderRoots under(const QString& base);
};

// The application folders. Roots are fixed at construction; nothing is created until a
// folder is asked for. Every failure throws FileAccessError (core/files/atomic_file.h).
class AppFolders {
public:
    explicit AppFolders(AppFolderRoots roots = AppFolderRoots::system());

    // The roots, created with their missing parents.
    QString supportDir() const;
    QString cacheDir() const;
    QString temporaryDir() const;
    QString downloadsDir() const;
    QString documentsDir() const;

    // The application cache / support folder joined with `name` (a relative path such as
    // "chat_files" or "a/b"), created recursively. A name that is empty, absolute or has a
    // ".." part is refused.
    QString appCacheSubdirectory(const QString& name) const;
    QString appSupportSubdirectory(const QString& name) const;
    // The same, readable by the owner alone (0700, also when it already exists): for secrets.
    QString appSupportPrivateSubdirectory(const QString& name) const;

    const AppFolderRoots& roots() const { return roots_; }

private:
    AppFolderRoots roots_;
};

}  // namespace orbelin::core
