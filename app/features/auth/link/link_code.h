#pragma once

#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::auth {

// One code the computer holds. Its lifetime is local (receipt + 120 s), whatever the
// server's expiresAt says, so a skewed clock cannot keep a dead code on screen.
struct LinkCode {
    QString code;
    QString pollSecret;
    core::Timestamp localExpiry;
    bool polling = false;                         // a poll of this code is in flight
    std::optional<core::Timestamp> backoffUntil;  // after a rate-limited poll
};

}  // namespace orbelin::auth
