#pragma once

#include "features/chats/bubble/bubble_palette.h"
#include "features/chats/bubble/bubble_rules.h"
#include "ui/theme/app_palette.h"

#include <QtWidgets/QWidget>

#include <vector>

class QPainter;
class QVariantAnimation;

namespace orbelin::chats {

// The rounded, shadowed frame of a bubble: the scope of its palette for the pieces inside.
// A change of look (the highlight coming and going) fades over 200 ms.
class BubbleFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;

    explicit BubbleFrame(QWidget* parent = nullptr);

    struct Look {
        BubblePalette palette;
        QColor background;
        std::vector<ui::BoxShadow> shadows;
        friend bool operator==(const Look&, const Look&) = default;
    };
    // Animated unless `jump`.
    void setLook(const Look& look, BubbleCorners corners, bool jump);
    // The palette now (during a fade, the step on screen).
    const BubblePalette& palette() const { return shown_.palette; }
    const Look& targetLook() const { return target_; }
    bool isFading() const;
    // The shadows fall outside the frame: its owner paints them under it, at `box`.
    void paintShadows(QPainter& painter, const QRectF& box) const;

Q_SIGNALS:
    void paletteChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step(double t);

    Look from_;
    Look target_;
    Look shown_;
    BubbleCorners corners_;
    QVariantAnimation* fade_;
};

}  // namespace orbelin::chats
