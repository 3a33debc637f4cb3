/*
 * Translates a parsed location into the typed arguments screens expect. Values that are missing or
 * malformed become none or 0 instead of errors, so a screen has to handle those cases itself.
 */
#include "ui/navigation/route_args.h"

namespace orbelin::ui {

std::optional<ProfileTab> parseProfileTab(const QString& name) {
    if (name == QLatin1String("posts")) {
        return ProfileTab::posts;
    }
    if (name == QLatin1String("media")) {
        return ProfileTab::media;
    }
    if (name == QLatin1String("about")) {
        return ProfileTab::about;
    }
    return std::nullopt;
}

// An explicit id=0 can't be told from a missing id; userRouteArgs keeps the optional where that
// matters.
qint64 idOrZero(const Location& location) {
    return intParam(location, QStringLiteral("id")).value_or(0);
}

UserRouteArgs userRouteArgs(const Location& location, const std::any& extra) {
    UserRouteArgs args;
    args.userId = intParam(location, QStringLiteral("id"));
    args.chatRoomId = intParam(location, QStringLiteral("chatRoomId"));
    args.tab = parseProfileTab(location.param(QStringLiteral("tab")));
    args.profile = extra;
    return args;
}

std::optional<QString> settingsSectionOf(const QString& matchedPath, const Location& location) {
    // The path is tested first, so it wins over a "section" in the query.
    if (matchedPath == QLatin1String("/home/notifications/settings")) {
        return QStringLiteral("notifications");
    }
    // "?section=" gives an empty text, while no parameter at all gives none.
    if (!location.hasParam(QStringLiteral("section"))) {
        return std::nullopt;
    }
    return location.param(QStringLiteral("section"));
}

}  // namespace orbelin::ui
