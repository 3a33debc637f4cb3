#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::auth {

// The sign-in password: only required, never trimmed.
std::optional<QString> validateSignInPassword(const core::AppLocalizations& texts,
                                              const QString& value);

// A new password: at least 8 UTF-16 units (untrimmed) with an ASCII letter and a digit.
std::optional<QString> validateNewPassword(const core::AppLocalizations& texts,
                                           const QString& value);

// The repeated password must equal the first exactly.
std::optional<QString> validateRepeatedPassword(const core::AppLocalizations& texts,
                                                const QString& value, const QString& password);

// 1 to 50 code points once trimmed at both ends.
std::optional<QString> validateDisplayName(const core::AppLocalizations& texts,
                                           const QString& value);

}  // namespace orbelin::auth
