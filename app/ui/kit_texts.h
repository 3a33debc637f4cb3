#pragma once

#include <QtCore/QString>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::ui {

// The kit components' own texts, in the active language.
QString clearSearchText(const core::AppLocalizations& texts);
QString showPasswordText(const core::AppLocalizations& texts);
QString hidePasswordText(const core::AppLocalizations& texts);
QString onlineText(const core::AppLocalizations& texts);
QString unreadText(const core::AppLocalizations& texts, int count);
QString loadingText(const core::AppLocalizations& texts);
QString tryAgainText(const core::AppLocalizations& texts);
// The badge's visible count: the number below 100, else "99+".
QString badgeCountText(int count);

// The entries of a text field's context menu.
enum class EditAction { undo, redo, cut, copy, paste, remove, selectAll };
QString editActionText(const core::AppLocalizations& texts, EditAction action);

}  // namespace orbelin::ui
