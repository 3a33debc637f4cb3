#include "platform/dev_file_secure_storage.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/files/atomic_file.h"

#include <QtCore/QDir>
#include <QtCore/QFileDevice>

#include <string>

namespace orbelin::platform {

using core::Json;

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The stored map; an absent file is an empty map.
Json load(const QString& path) {
    std::optional<QByteArray> data;
    try {
        data = core::readWholeFile(path);
    } catch (const core::FileAccessError& e) {
        throw SecureStorageError(e.what());
    }
    if (!data) {
        return Json::object();
    }
    Json values;
    try {
        values = core::json::parse(*data);
    } catch (const core::JsonSyntaxError&) {
        throw SecureStorageError("development secure storage file is not JSON: " +
                                 path.toStdString());
    }
    if (!values.is_object()) {
        throw SecureStorageError("development secure storage file is not a JSON object: " +
                                 path.toStdString());
    }
    for (const auto& [key, value] : values.items()) {
        if (!value.is_string()) {
            throw SecureStorageError("development secure storage file holds a non-text value: " +
                                     path.toStdString());
        }
    }
    return values;
}

void save(const QString& path, const Json& values) {
    try {
        core::writeFileAtomically(path, core::json::dumpBytes(values), kOwnerOnly);
    } catch (const core::FileAccessError& e) {
        throw SecureStorageError(e.what());
    }
}

}  // namespace

DevFileSecureStorage::DevFileSecureStorage(const QString& folder)
    : filePath_(QDir(folder).filePath(QStringLiteral("dev_secure_storage.json"))) {
    if (!QDir(folder).exists() && QDir().mkpath(folder)) {
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qCWarning(lcPlatform).noquote()
        << "secure storage: development file backend chosen; secrets are stored UNENCRYPTED in"
        << filePath_ << "- for development only";
}

// Every operation runs to its end before the first suspension, so operations never
// interleave on the file.
QCoro::Task<std::optional<QString>> DevFileSecureStorage::read(QString key) {
    const Json values = load(filePath_);
    const auto it = values.find(key.toStdString());
    if (it == values.end()) {
        co_return std::nullopt;
    }
    co_return core::json::toQString(*it);
}

QCoro::Task<void> DevFileSecureStorage::write(QString key, QString value) {
    Json values = load(filePath_);
    values[key.toStdString()] = core::json::fromQString(value);
    save(filePath_, values);
    co_return;
}

QCoro::Task<void> DevFileSecureStorage::remove(QString key) {
    Json values = load(filePath_);
    if (values.erase(key.toStdString()) == 0) {
        co_return;
    }
    save(filePath_, values);
}

}  // namespace orbelin::platform
