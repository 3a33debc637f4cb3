#pragma once

#include "platform/secure_storage.h"

#include <QtCore/QString>

namespace orbelin::platform {

// The freedesktop Secret Service (GNOME Keyring, KWallet …) through QtKeychain. Items are
// kept under one service name; a missing item reads as nothing. QtKeychain's plain-text
// fallback stays off: when no keyring is reachable every operation fails.
class SecretServiceStorage final : public SecureStorage {
public:
    explicit SecretServiceStorage(QString serviceName);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    const QString& serviceName() const { return serviceName_; }

private:
    QString serviceName_;
};

}  // namespace orbelin::platform
