/*
 * Holds the wording of the kit's own controls as pairs, English first and Mongolian second, and
 * lets pickText choose one by the localizations passed in. Nothing is stored here, so a text
 * follows a language change only when its caller asks for it again. The arguments keep that order
 * in every call, and swapping them would show the wrong language.
 */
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

// The count is put into both wordings before one is picked, so each needs its own %1. English
// needs no plural form here: 1 gives "1 unread" and 5 gives "5 unread".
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

// Takes no localizations because the result has no words: 99 stays "99", 100 becomes "99+".
QString badgeCountText(int count) {
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

QString editActionText(const core::AppLocalizations& texts, EditAction action) {
    switch (action) {
        case EditAction::undo:
            return pickText(texts, QStringLiteral("Undo"), QStringLiteral("Буцаах"));
        case EditAction::redo:
            return pickText(texts, QStringLiteral("Redo"), QStringLiteral("Дахин хийх"));
        case EditAction::cut:
            return pickText(texts, QStringLiteral("Cut"), QStringLiteral("Хайчлах"));
        case EditAction::copy:
            return pickText(texts, QStringLiteral("Copy"), QStringLiteral("Хуулах"));
        case EditAction::paste:
            return pickText(texts, QStringLiteral("Paste"), QStringLiteral("Буулгах"));
        case EditAction::remove:
            return pickText(texts, QStringLiteral("Delete"), QStringLiteral("Устгах"));
        // Leaves the switch for the final return, which gives the function a result on every path.
        // Having no default lets a compiler warn when a new action has no case.
        case EditAction::selectAll:
            break;
    }
    return pickText(texts, QStringLiteral("Select all"), QStringLiteral("Бүгдийг сонгох"));
}

}  // namespace orbelin::ui
