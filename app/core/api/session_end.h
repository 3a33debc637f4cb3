#pragma once

#include "core/api/api_error.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::core {

// Why the backend ended a session; the sign-in screen tells the user.
enum class AccountClosed {
    banned,
    deleted,
    superseded,
    phoneChanged,
    removed,
    limit,
    phoneSignedOut
};

// The wire's reason text: "banned", "phone_changed", ...
QString reasonText(AccountClosed reason);
std::optional<AccountClosed> accountClosedFromReason(const QString& reason);
QString toString(AccountClosed reason);  // "AccountClosed.phoneChanged"

// A 401 that ends the session: code SESSION_ENDED, or INVALID_REFRESH_TOKEN with a reason.
bool isSessionEndError(const ApiError& error);
// banned or deleted for a 403 answer with code ACCOUNT_BANNED or ACCOUNT_DELETED.
std::optional<AccountClosed> accountClosedAnswerOf(const ApiError& error);

// The reason of a session end error, when it names a known one.
std::optional<AccountClosed> sessionEndReasonOf(const ApiError& error);

}  // namespace orbelin::core
