#pragma once

#include "platform/file_secure_storage.h"

#include <QtCore/QString>

namespace orbelin::platform {

// Development only: secrets in a JSON file, unencrypted, readable by the owner alone
// (0600, in a folder narrowed to 0700). For Linux runs without a Secret Service; chosen
// only by an explicit setting, never as a fallback.
class DevFileSecureStorage final : public FileSecureStorage {
public:
    // The file is `folder`/dev_secure_storage.json. Logs a warning that secrets are kept
    // unencrypted.
    explicit DevFileSecureStorage(const QString& folder);

protected:
    QByteArray seal(QByteArray plain) const override { return plain; }
    QByteArray unseal(const QByteArray& sealed) const override { return sealed; }
};

}  // namespace orbelin::platform
