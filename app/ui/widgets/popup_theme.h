#pragma once

#include "ui/theme/theme.h"

class QMenu;
class QWidget;

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::ui {

// Menus and dialogs are windows of their own: Qt gives them the application's palette and
// font, not those of the window they were opened from. UiScope puts its theme and the app's
// fonts on each such window opened from inside its window (see UiScope::attach); these are
// the looks it puts on.

// Whether the window is one the scope dresses: a menu or a dialog.
bool isScopedPopup(const QWidget* window);

// The surface, text and border of the theme, the selection in the soft accent, items 48 px
// high in the label font; the same look in both themes.
void themeMenu(QMenu* menu, const Theme& theme);
// The theme's palette and the app's body font, which the dialog's controls inherit.
void themeDialog(QWidget* dialog, const Theme& theme);

// A text field's own context menu (Undo, Cut, Copy, Paste, Delete, Select All) is made by Qt
// in English: its entries are worded in the app's language, their shortcuts kept. Menus of
// other widgets are left as they are.
void wordEditMenu(QMenu* menu, const core::AppLocalizations& texts);

}  // namespace orbelin::ui
