#pragma once

#include "core/api/session_end.h"
#include "features/auth/account.h"
#include "features/auth/model/auth_failure.h"

#include <QtCore/QString>

#include <optional>
#include <variant>

namespace orbelin::auth {

// At start and while a restore runs (/splash).
struct AuthLoading {
    friend bool operator==(const AuthLoading&, const AuthLoading&) = default;
};

// The session could not be restored and no usable cached account exists (/restore-failed).
struct AuthRestoreFailed {
    AuthFailure failure;

    friend bool operator==(const AuthRestoreFailed& a, const AuthRestoreFailed& b) {
        return a.failure.code() == b.failure.code() &&
               a.failure.retryAfter() == b.failure.retryAfter();
    }
};

// Nobody is signed in; the reason is set when the backend ended the session (/sign-in).
struct AuthSignedOut {
    std::optional<core::AccountClosed> reason;

    friend bool operator==(const AuthSignedOut&, const AuthSignedOut&) = default;
};

// Signed up or signed in with an unverified e-mail (/verify-email).
struct AuthNeedsVerification {
    QString email;
    bool emailSent = false;

    friend bool operator==(const AuthNeedsVerification&, const AuthNeedsVerification&) = default;
};

// Signed in with an account without a display name (/profile/name). The account is read
// again when the name is saved.
struct AuthNeedsName {
    bool linkUnconfirmed = false;

    friend bool operator==(const AuthNeedsName&, const AuthNeedsName&) = default;
};

// Signed in; linkUnconfirmed after a QR-link sign-in the user has not confirmed (/linked).
struct AuthSignedIn {
    Account account;
    bool linkUnconfirmed = false;

    friend bool operator==(const AuthSignedIn&, const AuthSignedIn&) = default;
};

// The one authentication state of the app. Immutable values.
using AuthState = std::variant<AuthLoading, AuthRestoreFailed, AuthSignedOut, AuthNeedsVerification,
                               AuthNeedsName, AuthSignedIn>;

template <typename Variant>
bool isState(const AuthState& state) {
    return std::holds_alternative<Variant>(state);
}

// "AuthSignedIn", "AuthSignedOut(AccountClosed.limit)" ...: for logs and test messages;
// never carries the e-mail or the account.
QString describe(const AuthState& state);

}  // namespace orbelin::auth
