/*
 * Builds the texts of the home navigation: the tab and side bar labels, and longer descriptions
 * that join a label with its unread count and tab position. Each wording is handed to pickText()
 * in English and Mongolian, and numbers are filled in afterwards, so both wordings need the same
 * place markers.
 */
#include "core/shell/home_texts.h"

#include "core/l10n/app_localizations.h"

namespace orbelin::core {

namespace {

QString unreadPart(const AppLocalizations& texts, int count) {
    return pickText(texts, QStringLiteral("%1 unread"), QStringLiteral("%1 уншаагүй")).arg(count);
}

}  // namespace

// Only the first entry carries a badge value, passed on even when it is 0; the others have none at
// all.
std::vector<NavDestination> homeDestinations(const AppLocalizations& texts, int chatsBadge) {
    return {
        {pickText(texts, QStringLiteral("Chats"), QStringLiteral("Чат")), chatsBadge},
        {pickText(texts, QStringLiteral("Feed"), QStringLiteral("Мэдээ")), std::nullopt},
        {pickText(texts, QStringLiteral("Calls"), QStringLiteral("Дуудлага")), std::nullopt},
        {pickText(texts, QStringLiteral("Me"), QStringLiteral("Би")), std::nullopt},
    };
}

QString sidebarProfileText(const AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Profile"), QStringLiteral("Профайл"));
}

QString sidebarSearchText(const AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Search"), QStringLiteral("Хайх"));
}

QString sidebarNotificationsText(const AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Notifications"), QStringLiteral("Мэдэгдэл"));
}

QString sidebarSettingsText(const AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Settings"), QStringLiteral("Тохиргоо"));
}

// The index counts from 0 but is read out from 1: label "Chats", badge 3, index 0 and count 4 give
// "Chats, 3 unread, Tab 1 of 4".
QString navItemSemantics(const AppLocalizations& texts, const QString& label, int badge, int index,
                         int count) {
    QStringList parts{label};
    if (badge > 0) {
        parts.append(unreadPart(texts, badge));
    }
    // The numbered markers let the Mongolian wording put the total first while the arg() calls
    // keep one order.
    parts.append(pickText(texts, QStringLiteral("Tab %1 of %2"), QStringLiteral("%2-н %1-р таб"))
                     .arg(index + 1)
                     .arg(count));
    return parts.join(QStringLiteral(", "));
}

QString sidebarItemSemantics(const AppLocalizations& texts, const QString& label, int badge) {
    if (badge <= 0) {
        return label;
    }
    return label + QStringLiteral(", ") + unreadPart(texts, badge);
}

// A missing name and one of only white space both fall back to the profile label.
QString sidebarProfileName(const AppLocalizations& texts, const std::optional<QString>& name) {
    const QString trimmed = name ? name->trimmed() : QString();
    return trimmed.isEmpty() ? sidebarProfileText(texts) : trimmed;
}

}  // namespace orbelin::core
