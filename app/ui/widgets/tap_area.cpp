/*
 * Turns mouse and key input into tapped and longPressed signals and tracks the hover and press
 * state that paintInk draws from. A left press sets pressed_ and may start the timer; whichever
 * comes first, timeout or release, decides between long press and tap. Subclasses call paintInk
 * from their own paintEvent, since nothing is painted here.
 */
#include "ui/widgets/tap_area.h"

#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>

namespace orbelin::ui {

TapArea::TapArea(QWidget* parent) : QWidget(parent) {
    pressTimer_.setSingleShot(true);
    pressTimer_.setInterval(500);
    connect(&pressTimer_, &QTimer::timeout, this, [this] {
        // pressed_ is checked again because leaving the widget clears it without stopping the
        // timer. longFired_ then tells the release that this press has been used up.
        if (pressed_ && longPressable_) {
            longFired_ = true;
            Q_EMIT longPressed();
        }
    });
}

void TapArea::setTappable(bool tappable) {
    tappable_ = tappable;
    setCursor(isTappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(isTappable() ? Qt::StrongFocus : Qt::NoFocus);
}

// Goes through setTappable with the unchanged flag because cursor and focus policy depend on both
// flags together.
void TapArea::setLongPressable(bool longPressable) {
    longPressable_ = longPressable;
    setTappable(tappable_);
}

double TapArea::paintOpacity() const {
    return isEnabled() ? 1.0 : disabledOpacity_;
}

// A press takes precedence over hover, at 8% against 4% of the text colour. The painter's state is
// saved and restored, so the caller's pen and brush survive.
void TapArea::paintInk(QPainter& painter, const QRectF& shape) {
    if (!isTappable() || !isEnabled() || (!pressed_ && !hovered_)) {
        return;
    }
    QColor ink = colorsOf(this).text;
    ink.setAlphaF(pressed_ ? 0.08 : 0.04);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(shape, inkRadius_, inkRadius_);
    painter.restore();
}

void TapArea::mousePressEvent(QMouseEvent* event) {
    if (!isTappable() || event->button() != Qt::LeftButton) {
        // The base class ignores the press, which lets it travel on to the parent widget.
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    longFired_ = false;
    if (longPressable_) {
        pressTimer_.start();
    }
    update();
    event->accept();
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    pressTimer_.stop();
    update();
    // A tap needs the release inside the widget and no long press before it; dragging out before
    // letting go cancels.
    if (!longFired_ && tappable_ && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
    }
    event->accept();
}

void TapArea::keyPressEvent(QKeyEvent* event) {
    if (tappable_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                      event->key() == Qt::Key_Enter)) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TapArea::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void TapArea::leaveEvent(QEvent* event) {
    hovered_ = false;
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

void TapArea::changeEvent(QEvent* event) {
    // The effect is set up only when the enabled state changes, so setDisabledOpacity has to come
    // before the widget is disabled. With the default of 1.0 no effect is created.
    if (event->type() == QEvent::EnabledChange) {
        // Children fade with the row, so the look comes from an effect, not the painter.
        if (disabledOpacity_ < 1.0 && !isEnabled()) {
            auto* effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(disabledOpacity_);
            setGraphicsEffect(effect);
        } else if (disabledOpacity_ < 1.0) {
            // The widget owns its effect, and replacing it with null deletes it.
            setGraphicsEffect(nullptr);
        }
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace orbelin::ui
