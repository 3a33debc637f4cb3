#pragma once

#include <QtCore/QString>

#include <exception>
#include <optional>

namespace orbelin::core {

class AppLocalizations;

// The user's sentence for a failure in the active language, or none when there is nothing to
// tell (a cancelled request or sign-in). Handles AuthFailure, ApiError (server codes, rate
// limit, network), ImageUnreadable, and anything else with a generic sentence. Never throws.
std::optional<QString> errorText(const AppLocalizations& texts, const std::exception& error);
std::optional<QString> errorText(const AppLocalizations& texts, const std::exception_ptr& error);

// The support address shown in the account texts (a build setting).
QString supportEmailAddress();

}  // namespace orbelin::core
