#include "frame/shell/home_texts.h"

#include "core/l10n/app_localizations.h"

namespace orbelin::frame {

namespace {

QString unreadPart(const core::AppLocalizations& texts, int count) {
    return core::pickText(texts, QStringLiteral("%1 unread"), QStringLiteral("%1 уншаагүй"))
        .arg(count);
}

}  // namespace

std::vector<NavDestination> homeDestinations(const core::AppLocalizations& texts, int chatsBadge) {
    return {
        {core::pickText(texts, QStringLiteral("Chats"), QStringLiteral("Чат")), chatsBadge},
        {core::pickText(texts, QStringLiteral("Feed"), QStringLiteral("Мэдээ")), std::nullopt},
        {core::pickText(texts, QStringLiteral("Calls"), QStringLiteral("Дуудлага")), std::nullopt},
        {core::pickText(texts, QStringLiteral("Me"), QStringLiteral("Би")), std::nullopt},
    };
}

QString sidebarProfileText(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Profile"), QStringLiteral("Профайл"));
}

QString sidebarSearchText(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Search"), QStringLiteral("Хайх"));
}

QString sidebarNotificationsText(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Notifications"), QStringLiteral("Мэдэгдэл"));
}

QString sidebarSettingsText(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Settings"), QStringLiteral("Тохиргоо"));
}

QString navItemSemantics(const core::AppLocalizations& texts, const QString& label, int badge,
                         int index, int count) {
    QStringList parts{label};
    if (badge > 0) {
        parts.append(unreadPart(texts, badge));
    }
    parts.append(
        core::pickText(texts, QStringLiteral("Tab %1 of %2"), QStringLiteral("%2-н %1-р таб"))
            .arg(index + 1)
            .arg(count));
    return parts.join(QStringLiteral(", "));
}

QString sidebarItemSemantics(const core::AppLocalizations& texts, const QString& label, int badge) {
    if (badge <= 0) {
        return label;
    }
    return label + QStringLiteral(", ") + unreadPart(texts, badge);
}

QString sidebarProfileName(const core::AppLocalizations& texts,
                           const std::optional<QString>& name) {
    const QString trimmed = name ? name->trimmed() : QString();
    return trimmed.isEmpty() ? sidebarProfileText(texts) : trimmed;
}

}  // namespace orbelin::frame
