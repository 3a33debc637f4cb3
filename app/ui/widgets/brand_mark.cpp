/*
 * Paints the brand image that suits the theme's brightness, scaled to the widget, or a drawn band
 * when the image cannot be loaded. The brightness is read on each paint, so a repaint is enough to
 * follow a theme change.
 */
#include "ui/widgets/brand_mark.h"

#include "ui/painters/painters.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

namespace orbelin::ui {

BrandMark::BrandMark(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Orbelin"));
}

void BrandMark::paintEvent(QPaintEvent*) {
    const bool dark = themeOf(this).dark;
    const QString path = dark ? QStringLiteral(":/assets/brand/orbelin-mark-dark.png")
                              : QStringLiteral(":/assets/brand/orbelin-mark-light.png");
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPixmap mark(path);
    if (!mark.isNull()) {
        painter.drawPixmap(rect(), mark);
        return;
    }
    QPainterPath clip;
    // The corner radius follows the size: a 100 px mark gets 28.
    clip.addRoundedRect(QRectF(rect()), width() * 0.28, width() * 0.28);
    painter.setClipPath(clip);
    BrandBandPainter{}.paint(painter, QSizeF(size()));
}

}  // namespace orbelin::ui
