#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::core {

// Where the API client keeps the part of a session that outlives the process. Implemented
// by the accounts code over secure storage; failures are thrown.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    virtual QCoro::Task<std::optional<QString>> readRefreshToken() = 0;
    virtual QCoro::Task<void> writeRefreshToken(QString token) = 0;
    // Every key that belongs to a session (the refresh token and the link flag).
    virtual QCoro::Task<void> deleteSessionKeys() = 0;
};

}  // namespace orbelin::core
