#pragma once

#include "core/runtime/async/task_scope.h"
#include "core/runtime/state_provider.h"
#include "features/auth/sessions/session_info.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <variant>
#include <vector>

namespace orbelin::auth {

class SessionsApi;

struct SessionsLoading {};
struct SessionsFailed {
    std::exception_ptr error;
};
struct SessionsLoaded {
    std::vector<SessionInfo> sessions;
};

using SessionsState = std::variant<SessionsLoading, SessionsFailed, SessionsLoaded>;

// The sessions of the signed-in account, loaded once from the backend. It is never
// reloaded in place: invalidating its provider makes a new one.
class SessionsList : public core::Notifier {
    Q_OBJECT
public:
    explicit SessionsList(SessionsApi& api, QObject* parent = nullptr);

    const SessionsState& state() const { return state_; }
    bool isLoading() const { return std::holds_alternative<SessionsLoading>(state_); }

private:
    QCoro::Task<void> load();

    SessionsApi& api_;
    SessionsState state_ = SessionsLoading{};
    core::TaskScope tasks_;  // last: goes first
};

}  // namespace orbelin::auth
