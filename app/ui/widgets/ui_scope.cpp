#include "ui/widgets/ui_scope.h"

#include "core/l10n/app_localizations.h"
#include "ui/widgets/theme_palette.h"

#include <QtWidgets/QWidget>

namespace orbelin::ui {

namespace {

constexpr const char* kScopeProperty = "orbelinUiScope";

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

void UiScope::attach(QWidget* root) {
    root->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    roots_.append(root);
    applyTheme();
}

UiScope* UiScope::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kScopeProperty);
        if (value.isValid()) {
            return qobject_cast<UiScope*>(value.value<QObject*>());
        }
    }
    return nullptr;
}

void UiScope::applyTheme() {
    const Theme& theme = theme_.theme();
    for (const auto& root : roots_) {
        if (root) {
            root->setPalette(paletteFor(theme));
            root->update();
        }
    }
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
