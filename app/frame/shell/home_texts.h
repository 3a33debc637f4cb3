#pragma once

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::core {
class AppLocalizations;
}  // namespace orbelin::core

namespace orbelin::frame {

// A tab of the home shell: its label and badge (none when it has none).
struct NavDestination {
    QString label;
    std::optional<int> badge;
};

// Chats, Feed, Calls, Me, in this order; the chats tab carries the unread count.
std::vector<NavDestination> homeDestinations(const core::AppLocalizations& texts, int chatsBadge);

// The side bar's own entries.
QString sidebarProfileText(const core::AppLocalizations& texts);  // the Me tab, and a nameless card
QString sidebarSearchText(const core::AppLocalizations& texts);
QString sidebarNotificationsText(const core::AppLocalizations& texts);
QString sidebarSettingsText(const core::AppLocalizations& texts);

// What assistive technology reads for a bottom tab: "<label>", "<N> unread" when the badge
// is above 0, and "Tab i of n", joined by ", ".
QString navItemSemantics(const core::AppLocalizations& texts, const QString& label, int badge,
                         int index, int count);
// A side bar entry: "<label>" and ", <N> unread" when the badge is above 0.
QString sidebarItemSemantics(const core::AppLocalizations& texts, const QString& label, int badge);

// The card's name: the display name without surrounding spaces, or "Profile" when empty.
QString sidebarProfileName(const core::AppLocalizations& texts, const std::optional<QString>& name);

}  // namespace orbelin::frame
