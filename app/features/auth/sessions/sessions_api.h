#pragma once

#include "core/base/cancel_token.h"
#include "features/auth/sessions/session_info.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace orbelin::core {
class ApiClient;
}

namespace orbelin::auth {

// The backend's session calls; every one carries the bearer token.
class SessionsApi {
public:
    explicit SessionsApi(core::ApiClient& api) : api_(api) {}

    // A list that does not read is logged and fails as core::ApiError of kind unknown.
    QCoro::Task<std::vector<SessionInfo>> list(core::CancelTokenPtr cancel = {});
    // The id travels as one percent-encoded path segment.
    QCoro::Task<void> endSession(QString id, core::CancelTokenPtr cancel = {});
    // Every computer and browser of the account.
    QCoro::Task<void> endAllLinkedSessions(core::CancelTokenPtr cancel = {});
    // This computer refuses the link that signed it in; the backend ends its session.
    QCoro::Task<void> rejectLink(core::CancelTokenPtr cancel = {});

private:
    core::ApiClient& api_;
};

}  // namespace orbelin::auth
