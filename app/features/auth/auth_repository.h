#pragma once

#include "core/base/cancel_token.h"
#include "features/auth/account.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace orbelin::core {
class ApiClient;
}

namespace orbelin::auth {

// Every way of getting signed in, and the account calls of the backend.
class AuthRepository {
public:
    // `api` must outlive the repository.
    explicit AuthRepository(core::ApiClient& api) : api_(api) {}

    // GET /v1/me (bearer token, refresh and retries of the API client). A body that does
    // not read as an account fails as ApiError unknown.
    QCoro::Task<Account> fetchAccount();
    // PATCH /v1/me {"displayName": the name trimmed at both ends}; the answer is the
    // updated account.
    QCoro::Task<Account> updateDisplayName(QString name, core::CancelTokenPtr cancel = {});

private:
    core::ApiClient& api_;
};

}  // namespace orbelin::auth
