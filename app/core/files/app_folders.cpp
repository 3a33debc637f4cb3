/*
 * Works out the application's folders and creates them when they are asked for. The root getters
 * hand a stored root to ensureFolder, which creates what is missing and returns the cleaned path
 * or throws. The sub-folder getters go through subdirectory, which checks the name, then ensures
 * the root and the child in turn. No result is cached, so a folder deleted while the program runs
 * is made again on the next call.
 */
#include "core/files/app_folders.h"

#include "core/files/atomic_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <string>

namespace orbelin::core {

namespace {

constexpr auto kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString writable(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location);
}

// `ownerOnly`: the last folder is created 0700 (never wider, even for a moment) and
// narrowed to it when it exists.
QString ensureFolder(const QString& path, const char* what, bool ownerOnly = false) {
    // writableLocation returns an empty string when the platform has no such location.
    if (path.isEmpty()) {
        throw FileAccessError(std::string("no ") + what + " folder on this platform");
    }
    if (ownerOnly) {
        // cleanPath drops a trailing slash first: for "/a/b/" the parent is then "/a", where the
        // raw text would give "/a/b" and mkpath would create the last folder with default
        // permissions.
        const QString parent = QFileInfo(QDir::cleanPath(path)).path();
        // mkdir reports failure for a folder that exists, hence the exists() test before it.
        // Parents get the default permissions.
        const bool made =
            QDir().mkpath(parent) && (QDir(path).exists() || QDir().mkdir(path, kOwnerOnlyFolder));
        if (!made || !QFile::setPermissions(path, kOwnerOnlyFolder)) {
            throw FileAccessError(std::string("cannot create the owner-only ") + what + " folder " +
                                  path.toStdString());
        }
    } else if (!QDir().mkpath(path)) {
        throw FileAccessError(std::string("cannot create the ") + what + " folder " +
                              path.toStdString());
    }
    return QDir::cleanPath(path);
}

QString subdirectory(const QString& root, const QString& name, const char* what,
                     bool ownerOnly = false) {
    // The ".." checks look at the cleaned form, so a climb hidden in the middle shows at the
    // front: "a/../../b" becomes "../b" and is refused, and "a/.." becomes ".", the root itself,
    // which is refused too.
    const QString cleaned = QDir::cleanPath(name);
    if (name.isEmpty() || QDir::isAbsolutePath(name) || cleaned == QLatin1String("..") ||
        cleaned.startsWith(QLatin1String("../")) || cleaned == QLatin1String(".")) {
        throw FileAccessError("not a sub-folder name: " + name.toStdString());
    }
    // The root is ensured without ownerOnly; the flag narrows just the last part of the name, so
    // in "a/b" it applies to "b".
    const QString base = ensureFolder(root, what);
    return ensureFolder(QDir(base).filePath(cleaned), what, ownerOnly);
}

}  // namespace

AppFolderRoots AppFolderRoots::system() {
    return AppFolderRoots{
        .support = writable(QStandardPaths::AppDataLocation),
        .cache = writable(QStandardPaths::CacheLocation),
        .temporary = writable(QStandardPaths::TempLocation),
        .downloads = writable(QStandardPaths::DownloadLocation),
        .documents = writable(QStandardPaths::DocumentsLocation),
    };
}

// Joins names only; the folders appear once a getter asks for them.
AppFolderRoots AppFolderRoots::under(const QString& base) {
    const QDir dir(base);
    return AppFolderRoots{
        .support = dir.filePath(QStringLiteral("support")),
        .cache = dir.filePath(QStringLiteral("cache")),
        .temporary = dir.filePath(QStringLiteral("tmp")),
        .downloads = dir.filePath(QStringLiteral("downloads")),
        .documents = dir.filePath(QStringLiteral("documents")),
    };
}

AppFolders::AppFolders(AppFolderRoots roots) : roots_(std::move(roots)) {}

QString AppFolders::supportDir() const {
    return ensureFolder(roots_.support, "support");
}
QString AppFolders::cacheDir() const {
    return ensureFolder(roots_.cache, "cache");
}
QString AppFolders::temporaryDir() const {
    return ensureFolder(roots_.temporary, "temporary");
}
QString AppFolders::downloadsDir() const {
    return ensureFolder(roots_.downloads, "downloads");
}
QString AppFolders::documentsDir() const {
    return ensureFolder(roots_.documents, "documents");
}

QString AppFolders::appCacheSubdirectory(const QString& name) const {
    return subdirectory(roots_.cache, name, "cache");
}

QString AppFolders::appSupportSubdirectory(const QString& name) const {
    return subdirectory(roots_.support, name, "support");
}

// The permissions are set on each call, so a folder widened in the meantime goes back to 0700.
QString AppFolders::appSupportPrivateSubdirectory(const QString& name) const {
    return subdirectory(roots_.support, name, "support", /*ownerOnly=*/true);
}

}  // namespace orbelin::core
