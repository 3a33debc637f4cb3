/*
 * Runs each operation as a full pass over the file: load() reads, unseals, parses and checks the
 * map, while write() and remove() change it in memory and give it to save(). Nothing is kept
 * between calls, so each sees what the file holds at that moment. FileAccessError is rethrown as
 * SecureStorageError in both directions.
 */
#include "platform/file_secure_storage.h"

#include "core/files/atomic_file.h"

#include <string>

namespace orbelin::platform {

using core::Json;

namespace {

// The unsealed text is a secret: it does not stay in freed memory.
void wipe(QByteArray& bytes) {
    // volatile keeps the compiler from dropping these writes to memory that is about to be freed.
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        p[i] = 0;
    }
}

}  // namespace

FileSecureStorage::FileSecureStorage(QString filePath, const char* description,
                                     std::optional<QFileDevice::Permissions> permissions)
    : filePath_(std::move(filePath)), description_(description), permissions_(permissions) {}

// An absent file is an empty map.
Json FileSecureStorage::load() const {
    std::optional<QByteArray> sealed;
    try {
        sealed = core::readWholeFile(filePath_);
    } catch (const core::FileAccessError& e) {
        throw SecureStorageError(e.what());
    }
    if (!sealed) {
        return Json::object();
    }
    QByteArray plain = unseal(*sealed);
    std::optional<Json> values = core::json::tryParse(plain);
    // Wiped before the checks below, so that their throws cannot skip it.
    wipe(plain);
    const std::string where = ": " + filePath_.toStdString();
    if (!values) {
        throw SecureStorageError(std::string(description_) + " is not JSON" + where);
    }
    if (!values->is_object()) {
        throw SecureStorageError(std::string(description_) + " is not a JSON object" + where);
    }
    // Checked for the whole map, so one bad entry blocks the good ones: with {"a":"x","b":1},
    // reading "a" fails as well.
    for (const auto& [key, value] : values->items()) {
        if (!value.is_string()) {
            throw SecureStorageError(std::string(description_) + " holds a non-text value" + where);
        }
    }
    // values is an optional, so without the move its map would be copied on return.
    return std::move(*values);
}

void FileSecureStorage::save(const Json& values) const {
    const QByteArray sealed = seal(core::json::dumpBytes(values));
    try {
        core::writeFileAtomically(filePath_, sealed, permissions_);
    } catch (const core::FileAccessError& e) {
        throw SecureStorageError(e.what());
    }
}

// Every operation runs to its end before the first suspension, so operations never
// interleave on the file.
QCoro::Task<std::optional<QString>> FileSecureStorage::read(QString key) {
    const Json values = load();
    const auto it = values.find(key.toStdString());
    if (it == values.end()) {
        co_return std::nullopt;
    }
    co_return core::json::toQString(*it);
}

QCoro::Task<void> FileSecureStorage::write(QString key, QString value) {
    // If load() throws, save() is not reached, so a damaged file is not replaced by a map holding
    // just this key.
    Json values = load();
    values[key.toStdString()] = core::json::fromQString(value);
    save(values);
    // The body awaits nothing; this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<void> FileSecureStorage::remove(QString key) {
    Json values = load();
    // Nothing was erased, so the file is not rewritten, nor created if it was absent.
    if (values.erase(key.toStdString()) == 0) {
        co_return;
    }
    save(values);
}

}  // namespace orbelin::platform
