#pragma once

#include "features/auth/account.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::core {
class Preferences;
}

namespace orbelin::auth {

// The last account shown as signed in, kept so the app can start signed in offline.
class CachedAccountStore {
public:
    virtual ~CachedAccountStore() = default;

    virtual std::optional<Account> read() const = 0;
    virtual QCoro::Task<void> write(Account account) = 0;
    virtual QCoro::Task<void> clear() = 0;
};

// The cached account as the JSON text of Account::toJson under one preference key
// ("auth.me"). An unreadable text reads as none and stays until the next write or clear.
// Write and clear fail with core::PreferencesError when the file is not written.
class CachedUserStore final : public CachedAccountStore {
public:
    static constexpr const char* kDefaultKey = "auth.me";

    // `preferences` must outlive the store.
    explicit CachedUserStore(core::Preferences& preferences,
                             QString key = QLatin1String(kDefaultKey));

    std::optional<Account> read() const override;
    QCoro::Task<void> write(Account account) override;
    QCoro::Task<void> clear() override;

    const QString& key() const { return key_; }

private:
    core::Preferences& preferences_;
    QString key_;
};

}  // namespace orbelin::auth
