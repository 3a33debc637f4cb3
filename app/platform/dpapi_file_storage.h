#pragma once

#ifdef _WIN32

#include "platform/secure_storage.h"

#include <QtCore/QString>

namespace orbelin::platform {

// Windows: the key-value map in one file, encrypted as a whole with the user's
// data-protection key (DPAPI, CryptProtectData). Only this format is read; there is no
// compatibility mode for older stores. A file that cannot be decrypted or parsed fails
// every operation and is left as it is.
class DpapiFileStorage final : public SecureStorage {
public:
    // The file is `folder`/secure_storage.dat.
    explicit DpapiFileStorage(const QString& folder);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    const QString& filePath() const { return filePath_; }

private:
    QString filePath_;
};

}  // namespace orbelin::platform

#endif  // _WIN32
