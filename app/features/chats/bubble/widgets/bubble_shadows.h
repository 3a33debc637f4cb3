#pragma once

#include "features/chats/bubble/bubble_rules.h"
#include "ui/theme/app_palette.h"

#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

#include <cstddef>
#include <vector>

class QPainter;

namespace orbelin::chats {

// A bubble's outline: straight edges joined by quadratic corners of the given radii.
QPainterPath bubblePath(const QRectF& rect, const BubbleCorners& corners);

// The shadows of a bubble at `box`, drawn ring by ring: the bubble's shape in 2 px rings whose
// alphas add up to each shadow's colour, fading outward.
void drawBubbleShadows(QPainter& painter, const QRectF& box, const BubbleCorners& corners,
                       const std::vector<ui::BoxShadow>& shadows);

// The same shadows from a pixmap drawn once per corners, shadows and device ratio, painted in
// nine pieces: its corners as drawn, its edges and middle stretched (the rings are the same
// all along a straight edge), so a new bubble size costs no ring drawing. A box too small for
// the corner pieces is drawn directly. UI thread only.
class BubbleShadowCache {
public:
    static BubbleShadowCache& shared();

    void paint(QPainter& painter, const QRectF& box, const BubbleCorners& corners,
               const std::vector<ui::BoxShadow>& shadows);
    // Pixmaps held, and drawn so far.
    std::size_t size() const { return entries_.size(); }
    int drawnCount() const { return drawn_; }

private:
    struct Key {
        BubbleCorners corners;
        std::vector<ui::BoxShadow> shadows;
        qreal ratio = 1;
        friend bool operator==(const Key&, const Key&) = default;
    };
    // In logical pixels: how far the shadows reach out of the box, and the corner pieces of
    // the pixmap (around the box grown by `margin`).
    struct Entry {
        Key key;
        QPixmap pixmap;
        double margin = 0;
        int left = 0;
        int right = 0;
        int top = 0;
        int bottom = 0;
    };
    const Entry& entryFor(Key key);

    std::vector<Entry> entries_;  // most recently used first
    int drawn_ = 0;
};

}  // namespace orbelin::chats
