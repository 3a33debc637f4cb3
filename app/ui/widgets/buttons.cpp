/*
 * Paints push buttons in four kinds from the theme's colours. The kind picks fill, ink, outline
 * and radius, and one shared path then draws the box, the focus ring and the label, while
 * QPushButton keeps the click and key handling.
 */
#include "ui/widgets/buttons.h"

#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace orbelin::ui {

KitButton::KitButton(Kind kind, const QString& text, QWidget* parent)
    : QPushButton(text, parent), kind_(kind) {
    setFont(labelLarge());
    setCursor(Qt::PointingHandCursor);
}

QSize KitButton::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const bool compact = kind_ == Kind::text;
    // A 100 px label gives 140 × 48, or 124 × 40 for the text kind; a 10 px label is held at 64
    // wide.
    return QSize(std::max(64, textWidth + (compact ? 24 : 40)), compact ? 40 : 48);
}

void KitButton::paintEvent(QPaintEvent*) {
    const AppColors& c = colorsOf(this);
    // These defaults stand for the kinds that do not override them: no fill, accent ink and no
    // outline.
    QColor fill = Qt::transparent;
    QColor ink = c.accent;
    QColor outline = Qt::transparent;
    double radius = 13;
    switch (kind_) {
        case Kind::filled:
            fill = c.brand;
            ink = c.onBrand;
            break;
        case Kind::tonal:
            fill = c.accentSoft;
            ink = c.accentStrong;
            break;
        case Kind::outlined:
            outline = c.border;
            break;
        case Kind::text:
            radius = 10;
            break;
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (!isEnabled()) {
        // The opacity holds for everything drawn below, label included.
        painter.setOpacity(0.5);
    }
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(outline.alpha() ? QPen(outline, 1) : Qt::NoPen);
    painter.setBrush(isDown() ? fill.darker(106) : fill);
    painter.drawRoundedRect(box, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(c.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The ring sits 1 px further in, and its radius shrinks by the same 1 so the curves stay
        // parallel.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace orbelin::ui
