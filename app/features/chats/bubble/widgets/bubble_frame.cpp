/*
 * Paints a bubble's rounded background and fades between looks. setLook stores the target and
 * either jumps to it or starts the animation, whose steps mix from_ and target_ into shown_.
 * Painting and the palette handed to inner pieces both read shown_, so they stay in step during a
 * fade.
 */
#include "features/chats/bubble/widgets/bubble_frame.h"

#include "features/chats/bubble/widgets/bubble_shadows.h"
#include "ui/theme/color_lerp.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

namespace orbelin::chats {

namespace {

BubblePalette lerpPalette(const BubblePalette& a, const BubblePalette& b, double t) {
    using ui::lerpColor;
    // Positional: the order must match the fields of BubblePalette.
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
    // The same target lets a running fade go on; only the corners may have changed. A jump passes
    // this check, so it can end a fade at once.
    if (look == target_ && !jump) {
        update();
        return;
    }
    fade_->stop();
    target_ = look;
    if (jump) {
        from_ = look;
        // Compared before shown_ is overwritten, otherwise the change would go unnoticed.
        const bool changed = !(shown_.palette == look.palette);
        shown_ = look;
        if (changed) {
            Q_EMIT paletteChanged();
        }
        update();
        return;
    }
    // Starts from what is on screen, so a fade reversed halfway doesn't jump back to a full look.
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
    // The shadows lie outside this widget and are painted by its owner, so the parent has to
    // repaint on each step too.
    if (parentWidget()) {
        parentWidget()->update();
    }
}

void BubbleFrame::paintShadows(QPainter& painter, const QRectF& box) const {
    // Shared by every bubble of the look: the rings cost a fill of the whole bubble each.
    BubbleShadowCache::shared().paint(painter, box, corners_, shown_.shadows);
}

void BubbleFrame::paintEvent(QPaintEvent*) {
    if (shown_.background.alpha() == 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(bubblePath(QRectF(rect()), corners_), shown_.background);
}

}  // namespace orbelin::chats
