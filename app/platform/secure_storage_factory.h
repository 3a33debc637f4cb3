#pragma once

#include "platform/secure_storage.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace orbelin::platform {

enum class SecureStorageBackend {
    system,           // the platform's own store: DPAPI file on Windows, Secret Service on Linux
    secretService,    // Linux (and other freedesktop systems)
    dpapiFile,        // Windows only
    developmentFile,  // unencrypted 0600 file, for development runs only
};

// The one option set every secure-storage access goes through.
struct SecureStorageOptions {
    SecureStorageBackend backend = SecureStorageBackend::system;
    // Secret Service items are kept under this service name.
    QString serviceName = QStringLiteral("orbelin");
    // Folder of the file backends (DPAPI file, development file); required for them.
    QString folder;
};

// "system", "secret-service", "dpapi-file", "development-file"; nullopt for anything else.
std::optional<SecureStorageBackend> parseSecureStorageBackend(const QString& text);

// The installation's setting (ORBELIN_SECURE_STORAGE): empty means "system"; a value that
// parseSecureStorageBackend does not know throws SecureStorageError rather than falling
// back to another store.
SecureStorageBackend secureStorageBackendSetting(const QString& text);

// Exactly the backend the options name; never another one in its place. Throws
// SecureStorageError when that backend does not exist on this platform or lacks its folder.
std::unique_ptr<SecureStorage> chooseSecureStorage(const SecureStorageOptions& options);

}  // namespace orbelin::platform
