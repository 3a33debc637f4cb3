// The account calls of AuthRepository.
#include "core/api/api_client.h"
#include "features/auth/auth_repository.h"

namespace orbelin::auth {

QCoro::Task<Account> AuthRepository::fetchAccount() {
    const core::Json body = co_await api_.get(QStringLiteral("/v1/me"));
    co_return parseMeResponse(body);
}

QCoro::Task<Account> AuthRepository::updateDisplayName(QString name, core::CancelTokenPtr cancel) {
    core::Json body = core::Json::object();
    body["displayName"] = core::json::fromQString(name.trimmed());
    const core::Json answer =
        co_await api_.patch(QStringLiteral("/v1/me"), std::move(body), std::move(cancel));
    co_return parseMeResponse(answer);
}

}  // namespace orbelin::auth
