#include "features/chats/bubble/widgets/bubble_frame.h"

#include "ui/theme/color_lerp.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace orbelin::chats {

namespace {

QPainterPath roundedPath(const QRectF& rect, const BubbleCorners& c) {
    QPainterPath path;
    path.moveTo(rect.left() + c.topLeft, rect.top());
    path.lineTo(rect.right() - c.topRight, rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + c.topRight));
    path.lineTo(rect.right(), rect.bottom() - c.bottomRight);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - c.bottomRight, rect.bottom()));
    path.lineTo(rect.left() + c.bottomLeft, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - c.bottomLeft));
    path.lineTo(rect.left(), rect.top() + c.topLeft);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + c.topLeft, rect.top()));
    path.closeSubpath();
    return path;
}

BubblePalette lerpPalette(const BubblePalette& a, const BubblePalette& b, double t) {
    using ui::lerpColor;
    return {lerpColor(a.text, b.text, t),     lerpColor(a.meta, b.meta, t),
            lerpColor(a.accent, b.accent, t), lerpColor(a.panel, b.panel, t),
            lerpColor(a.tint, b.tint, t),     lerpColor(a.error, b.error, t)};
}

}  // namespace

BubbleFrame::BubbleFrame(QWidget* parent) : QWidget(parent), fade_(new QVariantAnimation(this)) {
    fade_->setDuration(kFadeMs);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { step(value.toDouble()); });
}

bool BubbleFrame::isFading() const {
    return fade_->state() == QAbstractAnimation::Running;
}

void BubbleFrame::setLook(const Look& look, BubbleCorners corners, bool jump) {
    corners_ = corners;
    if (look == target_ && !jump) {
        update();
        return;
    }
    fade_->stop();
    target_ = look;
    if (jump) {
        from_ = look;
        const bool changed = !(shown_.palette == look.palette);
        shown_ = look;
        if (changed) {
            Q_EMIT paletteChanged();
        }
        update();
        return;
    }
    from_ = shown_;
    fade_->start();
}

void BubbleFrame::step(double t) {
    const BubblePalette before = shown_.palette;
    shown_.palette = lerpPalette(from_.palette, target_.palette, t);
    shown_.background = ui::lerpColor(from_.background, target_.background, t);
    shown_.shadows = ui::lerpShadows(from_.shadows, target_.shadows, t);
    if (!(before == shown_.palette)) {
        Q_EMIT paletteChanged();
    }
    update();
    if (parentWidget()) {
        parentWidget()->update();
    }
}

void BubbleFrame::paintShadows(QPainter& painter, const QRectF& box) const {
    if (shown_.shadows.empty() || box.isEmpty()) {
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    ShadowKey key{box.size(), corners_, shown_.shadows, ratio};
    if (!(key == shadowKey_) || shadowPixmap_.isNull()) {
        double margin = 0;
        for (const ui::BoxShadow& shadow : shown_.shadows) {
            margin = std::max(
                margin, shadow.spreadRadius + shadow.blurRadius / 2.0 +
                            std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y())));
        }
        margin = std::ceil(margin) + 1;
        const QSizeF outer = box.size() + QSizeF(2 * margin, 2 * margin);
        QImage image((outer * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter rings(&image);
        rings.setRenderHint(QPainter::Antialiasing);
        drawShadowRings(rings, QRectF(QPointF(margin, margin), box.size()));
        rings.end();
        shadowPixmap_ = QPixmap::fromImage(std::move(image));
        shadowMargin_ = margin;
        shadowKey_ = std::move(key);
    }
    painter.drawPixmap(box.topLeft() - QPointF(shadowMargin_, shadowMargin_), shadowPixmap_);
}

void BubbleFrame::drawShadowRings(QPainter& painter, const QRectF& box) const {
    for (const ui::BoxShadow& shadow : shown_.shadows) {
        // A cheap soft edge: the frame's shape in 2 px rings whose alphas add up to the
        // shadow's colour, fading outward.
        const int rings = std::max(1, static_cast<int>(shadow.blurRadius / 2));
        QColor colour = shadow.color;
        colour.setAlphaF(colour.alphaF() / rings);
        painter.setPen(Qt::NoPen);
        for (int i = rings; i >= 1; --i) {
            const double grow = shadow.spreadRadius + shadow.blurRadius * i / (2.0 * rings);
            const QRectF ring = box.adjusted(-grow, -grow, grow, grow).translated(shadow.offset);
            BubbleCorners corners = corners_;
            for (double* radius :
                 {&corners.topLeft, &corners.topRight, &corners.bottomLeft, &corners.bottomRight}) {
                *radius += grow;
            }
            painter.fillPath(roundedPath(ring, corners), colour);
        }
    }
}

void BubbleFrame::paintEvent(QPaintEvent*) {
    if (shown_.background.alpha() == 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(QRectF(rect()), corners_), shown_.background);
}

}  // namespace orbelin::chats
