#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::auth {

// The name in Apple's "user" parameter (JSON {"name":{"firstName","lastName"}, ...}, sent
// only at the first sign-in): the text parts trimmed, empty ones dropped, joined with one
// blank. None when absent, empty, not JSON or without a name.
std::optional<QString> parseAppleUserName(const std::optional<QString>& user);

}  // namespace orbelin::auth
