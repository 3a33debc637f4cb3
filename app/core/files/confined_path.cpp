/*
 * Compares the canonical forms of a folder and a path, and returns the resolved path, not the text
 * passed in.
 */
#include "core/files/confined_path.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace orbelin::core {

std::optional<QString> canonicalPathInside(const QString& folder, const QString& path) {
    if (folder.isEmpty() || path.isEmpty() ||
        QDir::fromNativeSeparators(path).split(u'/').contains(QStringLiteral(".."))) {
        return std::nullopt;
    }
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString resolved = QFileInfo(path).canonicalFilePath();  // empty when missing
    if (root.isEmpty() || resolved.isEmpty()) {
        return std::nullopt;
    }
    // The closing slash keeps siblings out: "/data/ab/x" starts with "/data/a" but not with
    // "/data/a/". The root "/" already has one.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!resolved.startsWith(prefix) || resolved.size() == prefix.size()) {
        return std::nullopt;
    }
    return resolved;
}

}  // namespace orbelin::core
