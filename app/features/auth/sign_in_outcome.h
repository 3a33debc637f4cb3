#pragma once

#include "features/auth/account.h"

#include <QtCore/QString>

#include <variant>

namespace orbelin::auth {

// A sign-in ended with a backend session and its account.
struct SignedInOutcome {
    Account account;
};

// The provider session exists but its e-mail is not verified yet.
struct NeedsVerificationOutcome {
    QString email;
    bool emailSent = false;
};

// The user gave up (closed the browser, timed out); nothing to show.
struct SignInCancelled {};

using SignInOutcome = std::variant<SignedInOutcome, NeedsVerificationOutcome, SignInCancelled>;

}  // namespace orbelin::auth
