/*
 * Goes from setting text to a ready store in two steps. secureStorageBackendSetting() turns the
 * text into a backend through parseSecureStorageBackend(), and chooseSecureStorage() resolves
 * system to the platform's store and constructs it. Problems surface as SecureStorageError before
 * any store is returned.
 */
#include "platform/secure_storage_factory.h"

#include "platform/dev_file_secure_storage.h"
#include "platform/dpapi_file_storage.h"
#include "platform/secret_service_storage.h"

namespace orbelin::platform {

// Matches exactly, with case and spaces: "System" gives nullopt. Names parse on every platform, so
// "dpapi-file" is accepted on Linux and fails only in chooseSecureStorage().
std::optional<SecureStorageBackend> parseSecureStorageBackend(const QString& text) {
    if (text == QLatin1String("system")) {
        return SecureStorageBackend::system;
    }
    if (text == QLatin1String("secret-service")) {
        return SecureStorageBackend::secretService;
    }
    if (text == QLatin1String("dpapi-file")) {
        return SecureStorageBackend::dpapiFile;
    }
    if (text == QLatin1String("development-file")) {
        return SecureStorageBackend::developmentFile;
    }
    return std::nullopt;
}

SecureStorageBackend secureStorageBackendSetting(const QString& text) {
    if (text.isEmpty()) {
        return SecureStorageBackend::system;
    }
    if (const auto backend = parseSecureStorageBackend(text)) {
        return *backend;
    }
    throw SecureStorageError("secure storage: unknown ORBELIN_SECURE_STORAGE value \"" +
                             text.toStdString() + "\"");
}

namespace {

// An empty folder would make the file path relative and put the secrets in the current working
// directory. The result refers into options and must not outlive it.
const QString& requireFolder(const SecureStorageOptions& options) {
    if (options.folder.isEmpty()) {
        throw SecureStorageError("secure storage: the file backend needs a folder");
    }
    return options.folder;
}

}  // namespace

std::unique_ptr<SecureStorage> chooseSecureStorage(const SecureStorageOptions& options) {
    SecureStorageBackend backend = options.backend;
    // Resolved before the switch, which then only has to construct concrete backends.
    if (backend == SecureStorageBackend::system) {
#ifdef _WIN32
        backend = SecureStorageBackend::dpapiFile;
#else
        backend = SecureStorageBackend::secretService;
#endif
    }
    switch (backend) {
        case SecureStorageBackend::secretService:
            return std::make_unique<SecretServiceStorage>(options.serviceName);
        case SecureStorageBackend::dpapiFile:
#ifdef _WIN32
            return std::make_unique<DpapiFileStorage>(requireFolder(options));
#else
            throw SecureStorageError("secure storage: the DPAPI backend exists only on Windows");
#endif
        case SecureStorageBackend::developmentFile:
            return std::make_unique<DevFileSecureStorage>(requireFolder(options));
        // Not reached, as system was replaced above; listed so the switch names every enumerator.
        // The throw below also covers values outside the enum.
        case SecureStorageBackend::system:
            break;
    }
    throw SecureStorageError("secure storage: unknown backend");
}

}  // namespace orbelin::platform
