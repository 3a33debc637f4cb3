/*
 * Keeps the cleanup flag in memory or in the preferences, behind the same awaitable set().
 */
#include "features/auth/cleanup_pending_flag.h"

#include "core/files/preferences.h"

namespace orbelin::auth {

QCoro::Task<void> InMemoryCleanupPendingFlag::set(bool pending) {
    value_ = pending;
    co_return;
}

bool PreferencesCleanupPendingFlag::value() const {
    return preferences_.getBool(QLatin1String(kKey)).value_or(false);
}

// Exceptions from the store reach the caller; markPending is the one that swallows them.
QCoro::Task<void> PreferencesCleanupPendingFlag::set(bool pending) {
    if (pending) {
        co_await preferences_.setBool(QLatin1String(kKey), true);
    } else {
        co_await preferences_.remove(QLatin1String(kKey));
    }
}

}  // namespace orbelin::auth
