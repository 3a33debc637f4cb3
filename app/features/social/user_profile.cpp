/*
 * Reads one person from JSON; only the id has to be present.
 */
#include "features/social/user_profile.h"

namespace orbelin::social {

namespace json = core::json;

UserProfile UserProfile::fromJson(const core::Json& object) {
    UserProfile user;
    const core::Json* id = json::member(object, "id");
    if (!id) {
        // Doesn't return when the key is missing, so `id` is not null below.
        json::reqInt(object, "id");  // throws the missing-key error
    }
    user.id = json::toInt(*id);  // 12.0 reads as 12
    user.email = json::optString(object, "email");
    user.displayName = json::optString(object, "displayName");
    user.bio = json::optString(object, "bio");
    if (const core::Json* avatar = json::member(object, "avatar")) {
        user.avatar = media::ImageRef::fromJsonOrNull(*avatar);
    }
    // A profile that doesn't say whether the person is online counts as offline.
    user.online = json::optBool(object, "online").value_or(false);
    return user;
}

}  // namespace orbelin::social
