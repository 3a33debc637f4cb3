/*
 * Builds the settings page: a fixed header above a scrolling area that holds the Devices section.
 * Texts are set once in the constructor and again on each show, because the page belongs to its
 * final window, and so finds that window's text scope, only by then.
 */
#include "features/me/widgets/settings_screen.h"

#include "core/l10n/app_localizations.h"
#include "features/auth/widgets/devices_section_view.h"
#include "ui/navigation/navigator.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::me {

SettingsScreen::SettingsScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget* leading = nullptr;
    // Decided once, when the page is built: with nothing to go back to, the header gets no leading
    // widget.
    if (navigator.canGoBack()) {
        auto* back = new ui::ObIconButton(ui::Icon::arrowBack, QString(),
                                          ui::ObIconButtonVariant::quiet, this);
        back->setObjectName(QStringLiteral("settingsBack"));
        // Captures the navigator by reference, so it must outlive the page.
        connect(back, &QAbstractButton::clicked, this, [&navigator] { navigator.pop(); });
        leading = back;
    }
    header_ = new ui::ScreenHeader(QString(), QString(), {}, leading, 0, this);
    column->addWidget(header_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(20, 8, 20, 20);
    auto* devices = new auth::DevicesSectionView(container, &navigator, content);
    // With a viewport 1000 wide, the margins leave 960: the section stops at 640 and the stretch
    // after it takes the rest, keeping it at the left.
    devices->setMaximumWidth(640);
    row->addWidget(devices, 1, Qt::AlignTop);
    row->addStretch(0);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    retitle();
}

void SettingsScreen::retitle() {
    const core::AppLocalizations& texts = ui::textsOf(this);
    header_->titleLabel()->setText(core::pickText(texts, "Settings", "Тохиргоо"));
    setAccessibleName(header_->titleLabel()->text());
}

void SettingsScreen::showEvent(QShowEvent* event) {
    // The scope is the one of the window this page was put into.
    if (!scope_) {
        scope_ = ui::UiScope::of(this);
        if (scope_) {
            connect(scope_, &ui::UiScope::textsChanged, this, &SettingsScreen::retitle);
        }
    }
    retitle();
    QWidget::showEvent(event);
}

void SettingsScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is looked up at each paint, so a theme change needs only a repaint.
    painter.fillRect(rect(), ui::colorsOf(this).background);
}

}  // namespace orbelin::me
