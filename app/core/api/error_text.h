#pragma once

#include "core/l10n/user_facing_error.h"

#include <QtCore/QString>

#include <exception>
#include <optional>

namespace orbelin::core {

class AppLocalizations;

// The user's sentence for a failure in the active language, or none when there is nothing to
// tell (a cancelled request or sign-in). A UserFacingError (ApiError, AuthFailure,
// ImageUnreadable) gives its own; anything else gets a generic sentence. Never throws.
std::optional<QString> errorText(const AppLocalizations& texts, const std::exception& error);
std::optional<QString> errorText(const AppLocalizations& texts, const std::exception_ptr& error);

// The sentence of a backend code that has one of its own (codes are compared exactly), in
// the active language; none for any other code.
std::optional<QString> serverCodeText(const AppLocalizations& texts, const QString& code);

}  // namespace orbelin::core
