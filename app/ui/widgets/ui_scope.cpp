#include "ui/widgets/ui_scope.h"

#include "core/l10n/app_localizations.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/popup_theme.h"
#include "ui/widgets/theme_palette.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

namespace orbelin::ui {

namespace {

// The scope of each attached root. Every paint asks for its widget's scope, up the parents:
// a property read at each level would look its name up in the widget's meta-object.
QHash<const QWidget*, UiScope*>& scopedRoots() {
    static QHash<const QWidget*, UiScope*> roots;
    return roots;
}
// The theme step whose look a menu or dialog carries.
constexpr const char* kDressedProperty = "orbelinThemeStep";

}  // namespace

UiScope::UiScope(ThemeController& theme, std::shared_ptr<const core::AppLocalizations> texts,
                 QObject* parent)
    : QObject(parent), theme_(theme), texts_(std::move(texts)) {
    connect(&theme_, &ThemeController::changed, this, &UiScope::applyTheme);
}

void UiScope::setTexts(std::shared_ptr<const core::AppLocalizations> texts) {
    texts_ = std::move(texts);
    Q_EMIT textsChanged();
    for (const auto& root : roots_) {
        if (root) {
            root->update();
        }
    }
}

UiScope::~UiScope() {
    for (auto it = scopedRoots().begin(); it != scopedRoots().end();) {
        it = it.value() == this ? scopedRoots().erase(it) : std::next(it);
    }
}

void UiScope::attach(QWidget* root) {
    scopedRoots().insert(root, this);
    connect(root, &QObject::destroyed, this, [root] { scopedRoots().remove(root); });
    roots_.append(root);
    if (!watchingPopups_) {
        // Menus and dialogs are windows: they are seen as they are polished and shown.
        watchingPopups_ = true;
        qApp->installEventFilter(this);
    }
    applyTheme();
}

bool UiScope::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Polish || type == QEvent::Show) && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && isScopedPopup(window) && of(window) == this) {
            dress(window, type == QEvent::Polish);
        }
    }
    return QObject::eventFilter(watched, event);
}

void UiScope::dress(QWidget* window, bool fresh) {
    if (!fresh && window->property(kDressedProperty).toULongLong() == themeStep_) {
        return;
    }
    window->setProperty(kDressedProperty, themeStep_);
    if (auto* menu = qobject_cast<QMenu*>(window)) {
        themeMenu(menu, theme_.theme());
        // Before the first show, while its size is still to be measured.
        if (fresh) {
            wordEditMenu(menu, *texts_);
        }
    } else {
        themeDialog(window, theme_.theme());
    }
}

UiScope* UiScope::of(const QWidget* widget) {
    const auto& roots = scopedRoots();
    if (roots.isEmpty()) {
        return nullptr;
    }
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const auto it = roots.constFind(w);
        if (it != roots.constEnd()) {
            return it.value();
        }
    }
    return nullptr;
}

void UiScope::applyTheme() {
    const Theme& theme = theme_.theme();
    ++themeStep_;
    for (const auto& root : roots_) {
        if (root) {
            root->setPalette(paletteFor(theme));
            root->update();
        }
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && isScopedPopup(window) && of(window) == this) {
            dress(window, false);
        }
    }
    // Tool tips are one window the whole application shares.
    QToolTip::setPalette(paletteFor(theme));
    QToolTip::setFont(appFont(12, 600));
}

const Theme& themeOf(const QWidget* widget) {
    if (const UiScope* scope = UiScope::of(widget)) {
        return scope->theme().theme();
    }
    return Theme::light();
}

const AppColors& colorsOf(const QWidget* widget) {
    return themeOf(widget).colors;
}

const core::AppLocalizations& textsOf(const QWidget* widget) {
    if (const UiScope* scope = UiScope::of(widget)) {
        return scope->texts();
    }
    static const core::EnglishTexts english;
    return english;
}

}  // namespace orbelin::ui
