/*
 * Describes a failed sign-in as a code plus an optional wait, in a type that works both as a
 * std::exception and as a core::UserFacingError. Callers that know the type can branch on the
 * code, while others get the sentence and the wait through the interface.
 */
#pragma once

#include "core/l10n/user_facing_error.h"

#include <QtCore/QString>

#include <chrono>
#include <exception>
#include <optional>

namespace orbelin::auth {

// The order matters: toString uses these values as array indexes, so a new code needs its name at
// the same position there.
enum class AuthFailureCode {
    invalidCredentials,
    emailInUse,
    weakPassword,
    tooManyAttempts,
    accountConflict,
    signInFailed,
    network,
    accountBanned,
    accountDeleted,
    appCheckFailed,
    cancelled,
};

QString toString(AuthFailureCode code);  // "AuthFailureCode.<value>"

// The sign-in flows' own failure, with the user's sentence for each code.
class AuthFailure : public std::exception, public core::UserFacingError {
public:
    explicit AuthFailure(AuthFailureCode code,
                         std::optional<std::chrono::seconds> retryAfter = std::nullopt)
        : code_(code), retryAfter_(retryAfter) {}

    AuthFailureCode code() const { return code_; }
    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }
    QString toString() const;  // "AuthFailure(AuthFailureCode.<value>)"
    // The same text for every code; use toString() to see which one it was.
    const char* what() const noexcept override { return "AuthFailure"; }
    std::optional<QString> userText(const core::AppLocalizations& texts) const override;
    std::optional<std::chrono::seconds> retryWait() const override { return retryAfter_; }

private:
    AuthFailureCode code_;
    std::optional<std::chrono::seconds> retryAfter_;
};

}  // namespace orbelin::auth
