#pragma once

#include "core/base/json.h"
#include "platform/secure_storage.h"

#include <QtCore/QByteArray>
#include <QtCore/QFileDevice>
#include <QtCore/QString>

#include <optional>

namespace orbelin::platform {

// The key-value map of texts in one file, replaced atomically at every change. Subclasses
// say only how the file's bytes are sealed: the development file keeps them as they are,
// DPAPI encrypts them. A file that cannot be unsealed or read as a JSON object of texts
// fails every operation and is left as it is.
class FileSecureStorage : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    const QString& filePath() const { return filePath_; }

protected:
    // `description` names the file in errors ("secure storage file"); `permissions`, when
    // given, are set on every file written.
    FileSecureStorage(QString filePath, const char* description,
                      std::optional<QFileDevice::Permissions> permissions);

    // Both throw SecureStorageError.
    virtual QByteArray seal(QByteArray plain) const = 0;
    virtual QByteArray unseal(const QByteArray& sealed) const = 0;

private:
    core::Json load() const;
    void save(const core::Json& values) const;

    QString filePath_;
    const char* description_;
    std::optional<QFileDevice::Permissions> permissions_;
};

}  // namespace orbelin::platform
