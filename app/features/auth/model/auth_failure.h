#pragma once

#include <QtCore/QString>

#include <chrono>
#include <exception>
#include <optional>

namespace orbelin::auth {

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

// The sign-in flows' own failure; errorText turns it into the user's sentence.
class AuthFailure : public std::exception {
public:
    explicit AuthFailure(AuthFailureCode code,
                         std::optional<std::chrono::seconds> retryAfter = std::nullopt)
        : code_(code), retryAfter_(retryAfter) {}

    AuthFailureCode code() const { return code_; }
    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }
    QString toString() const;  // "AuthFailure(AuthFailureCode.<value>)"
    const char* what() const noexcept override { return "AuthFailure"; }

private:
    AuthFailureCode code_;
    std::optional<std::chrono::seconds> retryAfter_;
};

}  // namespace orbelin::auth
