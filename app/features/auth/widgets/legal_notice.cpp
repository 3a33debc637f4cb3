/*
 * Holds three small widgets: a rich-text line with two legal links, an animated progress arc, and
 * a splash page that centres such an arc. The legal line rebuilds its HTML when the palette
 * changes, because the colours are written into the markup. The arc is driven by a timer that
 * lives only between show and hide.
 */
#include "features/auth/widgets/legal_notice.h"

#include "features/auth/screens/auth_texts.h"
#include "ui/links/link_opener.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orbelin::auth {

LegalNotice::LegalNotice(ui::LinkOpener& opener, QWidget* parent)
    : QLabel(parent), opener_(opener) {
    setObjectName(QStringLiteral("legalNotice"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFont(ui::appFont(12));
    // The link targets are the bare words written by retranslate(), not addresses. Anything other
    // than privacy opens the terms.
    connect(this, &QLabel::linkActivated, this, [this](const QString& link) {
        ui::openLegalPage(
            this, opener_,
            link == QLatin1String("privacy") ? ui::LegalPage::privacy : ui::LegalPage::terms);
    });
    retranslate();
}

void LegalNotice::retranslate() {
    const AuthTexts t(ui::textsOf(this));
    const ui::AppColors& c = ui::colorsOf(this);
    // Filled in two stages. This first call sets the colour and puts the markers %1 and %2 back
    // for the target and the label, giving href="%1" and a body of %2. The multi-argument arg()
    // replaces in a single pass, so the markers it inserts are not replaced again.
    const QString link = QStringLiteral(
                             "<a href=\"%1\" style=\"color:%2; font-weight:700; "
                             "text-decoration:underline;\">%3</a>")
                             .arg(QStringLiteral("%1"), c.accent.name(), QStringLiteral("%2"));
    const QString html =
        QStringLiteral("<div style=\"line-height:150%; color:%1;\">").arg(c.textMuted.name()) +
        t.legalPrefix().toHtmlEscaped() +
        link.arg(QStringLiteral("terms"), t.legalTerms().toHtmlEscaped()) +
        t.legalAnd().toHtmlEscaped() +
        link.arg(QStringLiteral("privacy"), t.legalPrivacy().toHtmlEscaped()) +
        t.legalSuffix().toHtmlEscaped() + QStringLiteral("</div>");
    // Skips the new layout when neither the texts nor the colours have changed.
    if (html != text()) {
        setText(html);
    }
}

void LegalNotice::changeEvent(QEvent* event) {
    // The theme reaches the window as a palette change: the link colours follow it.
    if (event->type() == QEvent::PaletteChange) {
        retranslate();
    }
    QLabel::changeEvent(event);
}

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("progress"));
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A tenth of the width, but at least 2 px: 3.2 for a diameter of 32, and 2 for anything below
    // 20. The box is inset by a full stroke so that the round caps are not cut off.
    const double stroke = std::max(2.0, width() / 10.0);
    painter.setPen(QPen(ui::colorsOf(this).accent, stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negative start turns the
    // three-quarter arc clockwise as angle_ grows.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void Spinner::timerEvent(QTimerEvent*) {
    // 8 degrees per 16 ms tick make a full turn in 45 ticks, about 0.72 s.
    angle_ = (angle_ + 8) % 360;
    update();
}

void Spinner::showEvent(QShowEvent* event) {
    // Zero means no timer. Without this test a second show would overwrite the id, and the first
    // timer could no longer be stopped.
    if (!timer_) {
        timer_ = startTimer(16);
    }
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    if (timer_) {
        killTimer(timer_);
        // Resetting the id lets the next showEvent() start the timer again.
        timer_ = 0;
    }
    QWidget::hideEvent(event);
}

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splashScreen"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Spinner(36, this), 0, Qt::AlignCenter);
}

}  // namespace orbelin::auth
