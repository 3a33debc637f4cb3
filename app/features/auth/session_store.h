#pragma once

#include "core/api/token_store.h"
#include "core/runtime/async/task_scope.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::platform {
class SecureStorage;
}

namespace orbelin::auth {

// The secure-storage keys of a session: "refresh_token" and "link_unconfirmed". The API
// client's token store and the auth controller's link-flag store; caches nothing, and
// storage failures propagate.
class SessionStore final : public core::TokenStore {
public:
    static constexpr const char* kRefreshTokenKey = "refresh_token";
    static constexpr const char* kLinkUnconfirmedKey = "link_unconfirmed";

    // `storage` must outlive the store. A call still waiting when the store goes ends with
    // core::OwnerGone.
    explicit SessionStore(platform::SecureStorage& storage);

    QCoro::Task<std::optional<QString>> readRefreshToken() override;
    QCoro::Task<void> writeRefreshToken(QString token) override;
    // Deletes "link_unconfirmed", then "refresh_token".
    QCoro::Task<void> deleteSessionKeys() override;

    // true writes "1"; false deletes the key.
    QCoro::Task<void> writeLinkUnconfirmed(bool unconfirmed);
    // true exactly when the stored value is "1".
    QCoro::Task<bool> readLinkUnconfirmed();

private:
    platform::SecureStorage& storage_;
    core::TaskScope tasks_;  // last: its guard dies first
};

}  // namespace orbelin::auth
