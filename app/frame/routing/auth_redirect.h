#pragma once

#include "features/auth/controller/auth_state.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::frame {

// Where the authentication state sends a navigation to the matched location (path without
// the query): none when it may stay. The rules settle in one step.
std::optional<QString> redirectForAuthState(const auth::AuthState& state, const QString& matched);

}  // namespace orbelin::frame
