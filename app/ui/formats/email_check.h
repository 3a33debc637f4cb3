#pragma once

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <optional>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::ui {

// ^[^@\s]+@[^@\s]+\.[^@\s]+$ over the whole value, \s being the ECMAScript white-space set.
const QRegularExpression& emailPattern();

// The e-mail field's validator: an error text, or none when the trimmed value is valid.
std::optional<QString> validateEmail(const core::AppLocalizations& texts,
                                     const std::optional<QString>& value);

}  // namespace orbelin::ui
