#pragma once

#include "ui/navigation/location.h"

#include <QtCore/QString>

#include <any>
#include <optional>

namespace orbelin::ui {

// The tabs of a user profile; their names are the "tab" query values.
enum class ProfileTab { posts, media, about };

std::optional<ProfileTab> parseProfileTab(const QString& name);

// room?id=, group?id=, post?id=: the id, 0 when missing or not an integer.
qint64 idOrZero(const Location& location);

// The arguments of a "user" route.
struct UserRouteArgs {
    std::optional<qint64> userId;
    std::optional<qint64> chatRoomId;
    std::optional<ProfileTab> tab;
    std::any profile;  // the caller's profile object, shown at once; empty when none

    // The profile when the extra object is one (anything else is ignored).
    template <typename Profile>
    std::optional<Profile> profileAs() const {
        if (const auto* value = std::any_cast<Profile>(&profile)) {
            return *value;
        }
        return std::nullopt;
    }
};

UserRouteArgs userRouteArgs(const Location& location, const std::any& extra);

// The section a settings route opens at: the "section" query of "/home/me/settings",
// always "notifications" for "/home/notifications/settings"; none when the query has none.
std::optional<QString> settingsSectionOf(const QString& matchedPath, const Location& location);

}  // namespace orbelin::ui
