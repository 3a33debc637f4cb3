/*
 * Places the JSON file inside the given folder and passes FileSecureStorage its path and 0600
 * permissions; the base class does the reading and writing.
 */
#include "platform/dev_file_secure_storage.h"

#include "core/base/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace orbelin::platform {

DevFileSecureStorage::DevFileSecureStorage(const QString& folder)
    : FileSecureStorage(QDir(folder).filePath(QStringLiteral("dev_secure_storage.json")),
                        "development secure storage file",
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
    // Narrowed also when someone else created the folder first with the usual 0755.
    if (QDir().mkpath(folder)) {
        // ExeOwner is the search bit on a directory: without it even the owner could not open the
        // file inside.
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qCWarning(lcPlatform).noquote()
        << "secure storage: development file backend chosen; secrets are stored UNENCRYPTED in"
        << filePath() << "- for development only";
}

}  // namespace orbelin::platform
