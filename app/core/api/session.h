#pragma once

#include "core/base/json.h"

#include <QtCore/QString>

#include <cstdint>

namespace orbelin::core {

// The backend session handed out by the sign-in exchange, the refresh and the link approval.
// Only the refresh token outlives the process (in secure storage).
struct Session {
    QString accessToken;
    QString refreshToken;
    std::int64_t userId = 0;

    // {"accessToken", "refreshToken", "userId"}; both texts required, userId any number.
    // Throws core::JsonTypeError otherwise.
    static Session fromJson(const core::Json& json);

    // "Session(userId: 7)"; the tokens never appear in it.
    QString toString() const;

    friend bool operator==(const Session&, const Session&) = default;
};

}  // namespace orbelin::core
