#pragma once

#include "ui/theme/theme_controller.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class QWidget;

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::ui {

// What a window's widgets read their colours and texts from: the theme controller and the
// active language. Attached to a top widget; kit widgets find it through their parents,
// paint from it, and repaint when it changes. Menus and dialogs opened from inside the
// window (made with a parent there) take the theme and the app's fonts too, follow theme
// switches while open, and a text field's own menu speaks the active language.
class UiScope : public QObject {
    Q_OBJECT
public:
    UiScope(ThemeController& theme, std::shared_ptr<const core::AppLocalizations> texts,
            QObject* parent = nullptr);
    ~UiScope() override;

    ThemeController& theme() const { return theme_; }
    const core::AppLocalizations& texts() const { return *texts_; }
    void setTexts(std::shared_ptr<const core::AppLocalizations> texts);

    // Makes the scope the one of `root` and its children; sets the root's palette and
    // repaints it on every theme step.
    void attach(QWidget* root);

    static UiScope* of(const QWidget* widget);

Q_SIGNALS:
    void textsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();
    // Puts the theme on a menu or dialog of this scope; `fresh`: it is being polished (made
    // ready for its first show), otherwise only a look older than the theme is replaced.
    void dress(QWidget* window, bool fresh);

    ThemeController& theme_;
    std::shared_ptr<const core::AppLocalizations> texts_;
    QList<QPointer<QWidget>> roots_;
    quint64 themeStep_ = 1;
    bool watchingPopups_ = false;
};

// The colours of the widget's scope; the light set outside any scope.
const AppColors& colorsOf(const QWidget* widget);
const Theme& themeOf(const QWidget* widget);
// The language of the widget's scope; English outside any scope.
const core::AppLocalizations& textsOf(const QWidget* widget);

}  // namespace orbelin::ui
