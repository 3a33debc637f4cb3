/*
 * Loads the account's sessions once, starting from the constructor, and publishes the result as a
 * single state change. load gathers either the list or the error in a local value and moves it
 * into state_ only if the object still exists.
 */
#include "features/auth/sessions/sessions_list.h"

#include "core/base/log.h"
#include "features/auth/sessions/sessions_api.h"

namespace orbelin::auth {

SessionsList::SessionsList(SessionsApi& api, QObject* parent)
    : core::Notifier(parent), api_(api), tasks_(QStringLiteral("sessions list"), lcAuth) {
    tasks_.start(QStringLiteral("sessions load"), load());
}

QCoro::Task<void> SessionsList::load() {
    const core::TaskScope::Guard self = tasks_.guard();
    SessionsState next;
    try {
        // Awaited into a variable first: g++ 12 destroys a co_await result inside a braced
        // initialiser twice.
        auto request = api_.list(tasks_.token());
        std::vector<SessionInfo> sessions = co_await std::move(request);
        next = SessionsLoaded{std::move(sessions)};
    } catch (...) {
        next = SessionsFailed{std::current_exception()};
    }
    // The owner may have gone during the await, so members must not be touched before this check.
    if (!self) {
        co_return;
    }
    state_ = std::move(next);
    Q_EMIT changed();
}

}  // namespace orbelin::auth
