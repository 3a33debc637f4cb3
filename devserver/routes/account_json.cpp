/*
 * Builds the account answer from a user record, keeping every key present so that a missing value
 * reads as null and not as an absent field.
 */
#include "devserver/routes/account_json.h"

namespace orbelin::devserver {

Json accountJson(const UserRecord& user) {
    // Stays null when the user has no avatar; otherwise it becomes an object of three texts.
    Json avatar = nullptr;
    if (user.avatar) {
        avatar = Json{{"id", toStd(user.avatar->id)},
                      {"url", toStd(user.avatar->url)},
                      {"expiresAt", toStd(user.avatar->expiresAt)}};
    }
    // Friends, posts and saved posts have no tables yet, so every count is zero.
    const Json stats{{"friends", 0}, {"posts", 0}, {"saved", 0}};
    // The keys are written in this order, since Json keeps insertion order.
    return Json{{"id", user.id},
                {"email", textOrNull(user.email)},
                {"contactPhone", textOrNull(user.contactPhone)},
                {"displayName", textOrNull(user.displayName)},
                {"bio", textOrNull(user.bio)},
                {"avatar", avatar},
                {"showPresence", user.showPresence},
                {"stats", stats},
                {"createdAt", toStd(user.createdAt)}};
}

}  // namespace orbelin::devserver
