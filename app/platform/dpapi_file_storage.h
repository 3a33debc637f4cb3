#pragma once

#ifdef _WIN32

#include "platform/file_secure_storage.h"

#include <QtCore/QString>

namespace orbelin::platform {

// Windows: the key-value map in one file, encrypted as a whole with the user's
// data-protection key (DPAPI, CryptProtectData). Only this format is read; there is no
// compatibility mode for older stores.
class DpapiFileStorage final : public FileSecureStorage {
public:
    // The file is `folder`/secure_storage.dat.
    explicit DpapiFileStorage(const QString& folder);

protected:
    QByteArray seal(QByteArray plain) const override;
    QByteArray unseal(const QByteArray& sealed) const override;
};

}  // namespace orbelin::platform

#endif  // _WIN32
