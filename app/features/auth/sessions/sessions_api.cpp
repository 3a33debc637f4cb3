/*
 * Wraps the backend's session endpoints as coroutines over the shared ApiClient. Each call builds
 * its request, passes the cancel token on and awaits the answer; errors from the request reach the
 * caller unchanged. Only list reads a body, through readSessionList.
 */
#include "features/auth/sessions/sessions_api.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/base/error_type.h"
#include "core/base/log.h"

namespace orbelin::auth {

namespace {

QString sessionPath(const QString& id) {
    return core::apiPath({QStringLiteral("v1"), QStringLiteral("sessions"), id});
}

}  // namespace

QCoro::Task<std::vector<SessionInfo>> SessionsApi::list(core::CancelTokenPtr cancel) {
    auto request = api_.get(QStringLiteral("/v1/sessions"), {}, std::move(cancel));
    const core::Json body = co_await std::move(request);
    // The await stays outside this try, so network and HTTP errors keep their own kind; only a
    // body that cannot be read becomes an unknown error. The cause is logged first because the new
    // error does not carry it.
    try {
        co_return readSessionList(body);
    } catch (const std::exception& e) {
        core::logFailure(lcAuth, QStringLiteral("sessions: unexpected response"), e);
        throw core::ApiError::unknown();
    }
}

// The id is taken by value, so the coroutine has its own copy.
QCoro::Task<void> SessionsApi::endSession(QString id, core::CancelTokenPtr cancel) {
    // Built outside the awaited expression: g++ 12 rejects a braced list inside one.
    const QString path = sessionPath(id);
    auto request = api_.del(path, std::nullopt, std::move(cancel));
    co_await std::move(request);
}

QCoro::Task<void> SessionsApi::endAllLinkedSessions(core::CancelTokenPtr cancel) {
    auto request =
        api_.post(QStringLiteral("/v1/sessions/end-linked"), std::nullopt, std::move(cancel));
    co_await std::move(request);
}

QCoro::Task<void> SessionsApi::rejectLink(core::CancelTokenPtr cancel) {
    auto request =
        api_.post(QStringLiteral("/v1/sessions/reject-link"), std::nullopt, std::move(cancel));
    co_await std::move(request);
}

}  // namespace orbelin::auth
