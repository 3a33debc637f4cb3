#include "features/auth/sessions/sessions_list.h"

#include "features/auth/sessions/sessions_api.h"

#include <QtCore/QPointer>

namespace orbelin::auth {

SessionsList::SessionsList(SessionsApi& api, QObject* parent) : core::Notifier(parent), api_(api) {
    load();
}

QCoro::Task<void> SessionsList::load() {
    QPointer<SessionsList> self(this);
    SessionsState next;
    try {
        // Awaited into a variable first: g++ 12 destroys a co_await result inside a braced
        // initialiser twice.
        auto request = api_.list();
        std::vector<SessionInfo> sessions = co_await std::move(request);
        next = SessionsLoaded{std::move(sessions)};
    } catch (...) {
        next = SessionsFailed{std::current_exception()};
    }
    if (!self) {
        co_return;
    }
    state_ = std::move(next);
    Q_EMIT changed();
}

}  // namespace orbelin::auth
