#pragma once

#include "core/base/json.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::auth {

// The body of PATCH /v1/me sent by profile editing and the presence switch; every field
// optional.
struct ProfileUpdate {
    std::optional<QString> displayName;
    std::optional<QString> bio;
    std::optional<QString> avatarMediaId;
    std::optional<QString> contactPhone;
    std::optional<bool> showPresence;
    bool removeAvatar = false;  // writes "avatarMediaId": null

    // Keys in the order displayName, bio, avatarMediaId, contactPhone, showPresence; texts
    // trimmed (except the media id), absent fields left out.
    core::Json toJson() const;
};

}  // namespace orbelin::auth
