/*
 * Implements an icon button whose touch area is at least 48 px square while the visible box inside
 * may be smaller. The box rectangle lives in a child widget that resizeEvent() positions and
 * paintEvent() reads to draw shadow, fill, glyph and focus ring. A press starts a single-shot
 * timer when long presses are enabled; if it fires, the release that follows is swallowed instead
 * of becoming a click.
 */
#include "ui/widgets/icon_button.h"

#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace orbelin::ui {

QString toString(ObIconButtonVariant variant) {
    switch (variant) {
        case ObIconButtonVariant::outlined:
            return QStringLiteral("ObIconButtonVariant.outlined");
        case ObIconButtonVariant::primarySoft:
            return QStringLiteral("ObIconButtonVariant.primarySoft");
        case ObIconButtonVariant::primary:
            return QStringLiteral("ObIconButtonVariant.primary");
        case ObIconButtonVariant::quiet:
            // Leaves the switch for the return below, so a value outside the enum also gets this
            // text.
            break;
    }
    return QStringLiteral("ObIconButtonVariant.quiet");
}

ObIconButton::ObIconButton(Icon icon, QString label, ObIconButtonVariant variant, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), variant_(variant) {
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Draws nothing; it only carries the box geometry and lets mouse events through to the button.
    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("iconButtonBox"));
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    pressTimer_.setSingleShot(true);
    pressTimer_.setInterval(500);
    connect(&pressTimer_, &QTimer::timeout, this, [this] {
        // Dragging the pointer off the button clears its down state, so a press that has left the
        // button does not turn into a long press.
        if (longPress_ && isDown()) {
            longPressFired_ = true;
            Q_EMIT longPressed();
        }
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void ObIconButton::setGlyph(Icon icon) {
    if (icon_ != icon) {
        icon_ = icon;
        update();
    }
}

void ObIconButton::setBoxSize(int size) {
    size_ = size;
    setFixedSize(sizeHint());
    update();
}

void ObIconButton::setCornerRadius(double radius) {
    radius_ = radius;
    update();
}

void ObIconButton::setIconSize(double size) {
    iconSize_ = size;
    update();
}

void ObIconButton::setVariant(ObIconButtonVariant variant) {
    variant_ = variant;
    update();
}

QSize ObIconButton::sizeHint() const {
    // A box of 36 still gives a 48 px side, while one of 60 gives 60.
    const int side = std::max(48, size_);
    return QSize(side, side);
}

void ObIconButton::resizeEvent(QResizeEvent* event) {
    // Centres the box: 36 in a 48 px button leaves 6 px on each side.
    box_->setGeometry((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    QAbstractButton::resizeEvent(event);
}

void ObIconButton::mousePressEvent(QMouseEvent* event) {
    // Cleared at each press so that an earlier long press cannot swallow this one's click.
    longPressFired_ = false;
    if (longPress_) {
        pressTimer_.start();
    }
    QAbstractButton::mousePressEvent(event);
}

void ObIconButton::mouseReleaseEvent(QMouseEvent* event) {
    pressTimer_.stop();
    // Leaving out the base handler is what suppresses clicked(), so the down state has to be reset
    // by hand.
    if (longPressFired_) {
        // A long press is not also a click.
        setDown(false);
        longPressFired_ = false;
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void ObIconButton::paintEvent(QPaintEvent*) {
    const Theme& theme = themeOf(this);
    const AppColors& c = theme.colors;
    QColor fill;
    QColor iconColor;
    switch (variant_) {
        case ObIconButtonVariant::primary:
            fill = c.brand;
            iconColor = c.onBrand;
            break;
        case ObIconButtonVariant::primarySoft:
            fill = c.accentSoft;
            iconColor = c.accent;
            break;
        case ObIconButtonVariant::outlined:
            fill = c.surface;
            iconColor = c.textMuted;
            break;
        case ObIconButtonVariant::quiet:
            fill = c.surfaceAlt;
            iconColor = c.textMuted;
            break;
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (!isEnabled()) {
        // Applies to everything drawn from here on, so box and glyph fade together.
        painter.setOpacity(0.4);
    }
    const QRectF box = QRectF(box_->geometry());
    if (variant_ == ObIconButtonVariant::primary && isEnabled()) {
        // A soft shadow below the box, kept inside the 48 px touch area.
        QColor shadow = theme.dark ? c.shadow : c.accentStrong;
        if (!theme.dark) {
            shadow.setAlphaF(0.22);
        }
        painter.setPen(Qt::NoPen);
        const double bottomRoom = height() - box.bottom();
        // Three stacked layers imitate a blur. Each is 1 px narrower per side than the last, drops
        // 1 px further (2, 3, 4) and is fainter, at 0.45, 0.33 and 0.21 of the shadow's alpha. The
        // drop is capped by the room below: a 44 px box in a 48 px button has 2 px left, so all
        // three drop 1.5 px. They are painted before the box, which covers their upper part.
        for (int i = 0; i < 3; ++i) {
            QColor layer = shadow;
            layer.setAlphaF(shadow.alphaF() * (0.45 - i * 0.12));
            painter.setBrush(layer);
            const double drop = std::min(bottomRoom - 0.5, 2.0 + i * 1.0);
            painter.drawRoundedRect(box.translated(0, drop).adjusted(1 + i, 0, -1 - i, 0), radius_,
                                    radius_);
        }
    }
    painter.setPen(variant_ == ObIconButtonVariant::outlined ? QPen(c.border, 1) : Qt::NoPen);
    painter.setBrush(isDown() ? fill.darker(108) : fill);
    // The half-pixel inset keeps the 1 px border inside the box and aligned to whole pixels.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.setPen(iconColor);
    painter.setFont(iconFont(iconSize_));
    painter.drawText(box, Qt::AlignCenter, glyph(icon_));
    if (hasFocus()) {
        painter.setPen(QPen(c.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The ring sits 2 px outside the box, and its radius grows by the same 2 px so that both
        // corners share a centre.
        painter.drawRoundedRect(box.adjusted(-2, -2, 2, 2), radius_ + 2, radius_ + 2);
    }
}

}  // namespace orbelin::ui
