/*
 * Supplies the widget for the scanner's place on a page and chooses it by build target: a view
 * with a text message on mobile builds, an empty widget of no size elsewhere. The provider fixes
 * that choice when it creates the factory, and build() then applies it to each request.
 */
#include "features/auth/widgets/qr_scanner_view_factory.h"

#include "core/base/app_platform.h"
#include "features/auth/sessions/devices_texts.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtWidgets/QVBoxLayout>

namespace orbelin::auth {

QrScannerView::QrScannerView(OnCode onCode, QWidget* parent)
    : QWidget(parent), onCode_(std::move(onCode)) {
    setObjectName(QStringLiteral("qrScannerView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* text = new ui::TextLabel(DevicesTexts(ui::textsOf(parent)).somethingWentWrong(),
                                   ui::appFont(14), &ui::AppColors::textMuted, this);
    text->setWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignCenter);
}

QWidget* QrScannerViewFactory::build(QWidget* parent, QrScannerView::OnCode onCode) const {
    if (mobile_) {
        return new QrScannerView(std::move(onCode), parent);
    }
    // Callers get a real widget in both cases and need no null check; onCode is simply dropped on
    // this path.
    auto* empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("qrScannerEmpty"));
    empty->setFixedSize(0, 0);
    return empty;
}

const core::Provider<QrScannerViewFactory> qrScannerViewFactoryProvider{
    "qrScannerViewFactory", [](core::Ref&) {
        return std::make_shared<QrScannerViewFactory>(core::buildTarget ==
                                                      core::AppPlatform::mobile);
    }};

}  // namespace orbelin::auth
