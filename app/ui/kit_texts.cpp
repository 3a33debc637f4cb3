#include "ui/kit_texts.h"

#include "core/l10n/app_localizations.h"

namespace orbelin::ui {

using core::pickText;

QString clearSearchText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Clear search"), QStringLiteral("Хайлтыг цэвэрлэх"));
}

QString showPasswordText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Show password"), QStringLiteral("Нууц үгийг харуулах"));
}

QString hidePasswordText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Hide password"), QStringLiteral("Нууц үгийг нуух"));
}

QString onlineText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Online"), QStringLiteral("Онлайн"));
}

QString unreadText(const core::AppLocalizations& texts, int count) {
    return pickText(texts, QStringLiteral("%1 unread").arg(count),
                    QStringLiteral("%1 уншаагүй").arg(count));
}

QString loadingText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Loading"), QStringLiteral("Ачаалж байна"));
}

QString tryAgainText(const core::AppLocalizations& texts) {
    return pickText(texts, QStringLiteral("Try again"), QStringLiteral("Дахин оролдох"));
}

QString badgeCountText(int count) {
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

}  // namespace orbelin::ui
