#pragma once

#include "platform/secure_storage.h"

#include <QtCore/QString>

namespace orbelin::platform {

// Development only: secrets in a JSON file, unencrypted, readable by the owner alone
// (0600, in a 0700 folder when the folder is created here). For Linux runs without a
// Secret Service; chosen only by an explicit setting, never as a fallback. A file that
// cannot be read as a JSON object of texts fails every operation and is left as it is.
class DevFileSecureStorage final : public SecureStorage {
public:
    // The file is `folder`/dev_secure_storage.json. Logs a warning that secrets are kept
    // unencrypted.
    explicit DevFileSecureStorage(const QString& folder);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    const QString& filePath() const { return filePath_; }

private:
    QString filePath_;
};

}  // namespace orbelin::platform
