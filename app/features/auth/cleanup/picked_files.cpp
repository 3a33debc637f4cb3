/*
 * Picks leftover copies out of the given folders by name alone and deletes them. The walk looks
 * one level deep, and an exception from deleteEntry ends only that entry's turn.
 */
#include "features/auth/cleanup/picked_files.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "core/files/atomic_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

namespace orbelin::auth {

namespace {

void deleteEntry(const QFileInfo& entry) {
    // isDir() follows symbolic links, so a link to a folder is sent to QFile::remove: the link
    // goes, and the folder it points to stays.
    const bool removed = entry.isDir() && !entry.isSymLink()
                             ? QDir(entry.absoluteFilePath()).removeRecursively()
                             : QFile::remove(entry.absoluteFilePath());
    if (!removed) {
        throw core::FileAccessError("picked file copy not deleted");
    }
}

}  // namespace

bool isPickedFileCopy(const QString& baseName) {
    // Anchored at the start only, so an extension or suffix may follow:
    // "01234567-89ab-cdef-0123-456789abcdef.jpg" matches.
    static const QRegularExpression uuidStart(
        QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    return baseName.startsWith(QLatin1String(kImagePickerCopyPrefix)) ||
           baseName.startsWith(QLatin1String("scaled_")) || uuidStart.match(baseName).hasMatch();
}

void deletePickedFileCopies(const QStringList& folders) {
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists()) {
            continue;
        }
        // The list is complete before the first deletion, so removing entries cannot disturb the
        // loop.
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                        QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (!isPickedFileCopy(entry.fileName())) {
                continue;
            }
            try {
                deleteEntry(entry);
            } catch (const std::exception& error) {
                core::logFailure(lcAuth, QStringLiteral("sign-out: a picked file not deleted"),
                                 error);
            }
        }
    }
}

}  // namespace orbelin::auth
