/*
 * Draws one glyph of the icon font, centred in a fixed square that lets mouse events pass to
 * whatever lies beneath it; the colour is looked up from the role at each paint, so a new icon or
 * role needs only a repaint.
 */
#include "ui/widgets/icon_view.h"

#include "ui/theme/text_styles.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>

#include <cmath>

namespace orbelin::ui {

IconView::IconView(Icon icon, double size, ColorRole role, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), role_(role) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void IconView::setIcon(Icon icon) {
    icon_ = icon;
    update();
}

void IconView::setRole(ColorRole role) {
    role_ = role;
    update();
}

QSize IconView::sizeHint() const {
    // Rounded up, so a size of 20.5 gets a 21 px square.
    const int side = static_cast<int>(std::ceil(size_));
    return QSize(side, side);
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colorsOf(this).*role_);
    painter.setFont(iconFont(size_));
    painter.drawText(rect(), Qt::AlignCenter, glyph(icon_));
}

}  // namespace orbelin::ui
