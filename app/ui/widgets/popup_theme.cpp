/*
 * Dresses menus and dialogs in a theme and rewords the edit menu of text fields. The functions
 * keep no state and change the widget they are given. Menus get a palette, a font and a style
 * sheet, while dialogs get just a palette and a font. Rewording recognises an entry by its English
 * text, so it has to run while the menu still has Qt's own wording.
 */
#include "ui/widgets/popup_theme.h"

#include "ui/kit_texts.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/theme_palette.h"

#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <optional>

namespace orbelin::ui {

namespace {

// Qt's own wording of a text field's entries (without the mnemonic), as its widgets make
// them when no translation is installed.
std::optional<EditAction> editActionOf(const QString& qtText) {
    static const std::pair<const char*, EditAction> kEntries[] = {
        {"Undo", EditAction::undo},
        {"Redo", EditAction::redo},
        {"Cut", EditAction::cut},
        {"Copy", EditAction::copy},
        {"Paste", EditAction::paste},
        {"Delete", EditAction::remove},
        {"Select All", EditAction::selectAll},
    };
    for (const auto& [text, action] : kEntries) {
        // The whole word must match, case included; other entries, such as separators with their
        // empty text, are left alone.
        if (qtText == QLatin1String(text)) {
            return action;
        }
    }
    return std::nullopt;
}

bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

bool isScopedPopup(const QWidget* window) {
    return qobject_cast<const QMenu*>(window) || qobject_cast<const QDialog*>(window);
}

void themeMenu(QMenu* menu, const Theme& theme) {
    const AppColors& c = theme.colors;
    menu->setPalette(paletteFor(theme));
    menu->setFont(labelLarge());
    // name() writes a colour as #rrggbb without its alpha, so the colours are opaque in the menu.
    // The numbered places may repeat: %2 colours both plain and selected items.
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px 0; }"
                       "QMenu::item { min-height: 48px; padding: 0 20px 0 12px; }"
                       "QMenu::item:selected { background: %4; color: %2; }"
                       "QMenu::item:disabled { color: %5; }"
                       "QMenu::icon { padding-left: 12px; }"
                       "QMenu::separator { height: 1px; background: %3; margin: 4px 0; }")
            .arg(c.surface.name(), c.text.name(), c.border.name(), c.accentSoft.name(),
                 c.textMuted.name()));
}

void themeDialog(QWidget* dialog, const Theme& theme) {
    dialog->setPalette(paletteFor(theme));
    dialog->setFont(bodyMedium());
}

void wordEditMenu(QMenu* menu, const core::AppLocalizations& texts) {
    // A menu without a parent fails this test too, since qobject_cast of null gives null.
    if (!isTextField(menu->parentWidget())) {
        return;
    }
    for (QAction* action : menu->actions()) {
        const QString text = action->text();
        // Qt puts the shortcut behind a tab. For "&Undo\tCtrl+Z" the tab is at 5, the word becomes
        // "Undo" once the ampersand is gone, and "\tCtrl+Z" is put back behind the new wording.
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        QString word = tab < 0 ? text : text.left(tab);
        word.remove(QLatin1Char('&'));
        if (const std::optional<EditAction> entry = editActionOf(word)) {
            action->setText(editActionText(texts, *entry) + (tab < 0 ? QString() : text.mid(tab)));
        }
    }
}

}  // namespace orbelin::ui
