/*
 * Keeps one account as JSON text under a preference key. read() reports an absent entry and an
 * unreadable one alike as none, but logs only the second.
 */
#include "features/auth/account_cache.h"

#include "core/base/error_type.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/files/preferences.h"

namespace orbelin::auth {

namespace json = core::json;

CachedUserStore::CachedUserStore(core::Preferences& preferences, QString key)
    : preferences_(preferences), key_(std::move(key)) {}

std::optional<Account> CachedUserStore::read() const {
    // Asked first so that a plain absence is not logged as a failure.
    if (!preferences_.contains(key_)) {
        return std::nullopt;
    }
    try {
        const std::optional<QString> text = preferences_.getString(key_);
        if (!text) {
            // Caught below like a parse error, so it too is logged and gives none.
            throw core::JsonTypeError("cached account is not a text");
        }
        const core::Json value = json::parse(text->toUtf8());
        if (!value.is_object()) {
            throw core::JsonTypeError("cached account is not a JSON object");
        }
        return Account::fromJson(value);
    } catch (const std::exception& e) {
        core::logFailure(lcAuth, QStringLiteral("cached user unreadable"), e);
        return std::nullopt;
    }
}

QCoro::Task<void> CachedUserStore::write(Account account) {
    // The text is finished before the task is returned, so the pending write does not depend on
    // the account.
    const QString text = QString::fromUtf8(json::dumpBytes(account.toJson()));
    return preferences_.setString(key_, text);
}

QCoro::Task<void> CachedUserStore::clear() {
    return preferences_.remove(key_);
}

}  // namespace orbelin::auth
