#pragma once

#include "core/base/json.h"
#include "media/image_ref.h"

#include <QtCore/QString>

#include <optional>

namespace orbelin::social {

// One person as the social API gives them.
struct UserProfile {
    qint64 id = 0;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> bio;
    std::optional<media::ImageRef> avatar;
    bool online = false;

    // Throws core::JsonTypeError (or the image reader's error) on a field of the wrong type.
    static UserProfile fromJson(const core::Json& object);

    friend bool operator==(const UserProfile&, const UserProfile&) = default;
};

}  // namespace orbelin::social
