#include "frame/routing/widgets/error_page.h"

#include "frame/routing/screen_titles.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::frame {

ErrorPage::ErrorPage(QString message, ui::Navigator& navigator, QWidget* parent)
    : QWidget(parent), message_(std::move(message)) {
    setObjectName(QStringLiteral("routerErrorPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);
    title_ = new ui::TextLabel(QString(), ui::appFont(22, 800), &ui::AppColors::text, this);
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    auto* detail = new ui::TextLabel(message_, ui::bodyMedium(), &ui::AppColors::textMuted, this);
    detail->setObjectName(QStringLiteral("routerErrorMessage"));
    detail->setWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    column->addWidget(detail);
    home_ = new ui::KitButton(ui::KitButton::Kind::filled, QString(), this);
    home_->setObjectName(QStringLiteral("routerErrorHome"));
    connect(home_, &QPushButton::clicked, this,
            [&navigator] { navigator.go(QStringLiteral("/")); });
    column->addWidget(home_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    retext();
}

void ErrorPage::retext() {
    const core::AppLocalizations& texts = ui::textsOf(this);
    title_->setText(pageNotFoundText(texts));
    home_->setText(homeButtonText(texts));
}

void ErrorPage::showEvent(QShowEvent* event) {
    retext();
    QWidget::showEvent(event);
}

void ErrorPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::colorsOf(this).background);
}

}  // namespace orbelin::frame
