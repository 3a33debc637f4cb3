/*
 * Keeps the refresh token and the link-unconfirmed flag in secure storage, passing each call
 * straight through without a copy in memory.
 */
#include "features/auth/session_store.h"

#include "core/base/log.h"
#include "platform/secure_storage.h"

namespace orbelin::auth {

namespace {

QString key(const char* name) {
    return QLatin1String(name);
}

}  // namespace

SessionStore::SessionStore(platform::SecureStorage& storage)
    : storage_(storage), tasks_(QStringLiteral("session store"), lcAuth) {}

QCoro::Task<std::optional<QString>> SessionStore::readRefreshToken() {
    co_return co_await storage_.read(key(kRefreshTokenKey));
}

// The token is taken by value, so the coroutine owns it while the write is pending.
QCoro::Task<void> SessionStore::writeRefreshToken(QString token) {
    co_await storage_.write(key(kRefreshTokenKey), std::move(token));
}

QCoro::Task<void> SessionStore::deleteSessionKeys() {
    const core::TaskScope::Guard alive = tasks_.guard();
    co_await storage_.remove(key(kLinkUnconfirmedKey));
    // The store may have been destroyed during the first removal. check then ends the call before
    // storage_, a member, is touched again; the other methods use no member after their wait and
    // need no guard.
    alive.check();
    co_await storage_.remove(key(kRefreshTokenKey));
}

QCoro::Task<void> SessionStore::writeLinkUnconfirmed(bool unconfirmed) {
    if (unconfirmed) {
        co_await storage_.write(key(kLinkUnconfirmedKey), QStringLiteral("1"));
    } else {
        co_await storage_.remove(key(kLinkUnconfirmedKey));
    }
}

QCoro::Task<bool> SessionStore::readLinkUnconfirmed() {
    const std::optional<QString> value = co_await storage_.read(key(kLinkUnconfirmedKey));
    // A missing key gives an empty optional, which never equals "1", so it reads as false.
    co_return value == QLatin1String("1");
}

}  // namespace orbelin::auth
