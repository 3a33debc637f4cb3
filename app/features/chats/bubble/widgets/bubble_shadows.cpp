/*
 * Draws bubble outlines and their soft shadows, and keeps finished shadow pixmaps for reuse.
 * paint() asks entryFor() for the pixmap matching the corners, shadows and device ratio; on a miss
 * entryFor() works out the margins, draws a minimal bubble through drawBubbleShadows() and stores
 * the result. paint() then copies that pixmap in nine pieces, or calls drawBubbleShadows() itself
 * when the box cannot hold the corner pieces. The reference from entryFor() holds only until its
 * next call, which may move the stored entries.
 */
#include "features/chats/bubble/widgets/bubble_shadows.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace orbelin::chats {

namespace {

// A look's fade makes a new set of shadows each step: a few looks and their fades fit.
constexpr std::size_t kCachedShadows = 24;
// The stretched middle of the pixmap, in logical pixels.
constexpr int kMiddle = 2;

// The farthest reach of the shadows on any side, rounded up, plus one pixel for smoothed edges.
// Blur 8, spread 0 and offset (0, 2) give 4 + 2 = 6, so the margin is 7; an empty list gives 1.
double shadowMargin(const std::vector<ui::BoxShadow>& shadows) {
    double margin = 0;
    for (const ui::BoxShadow& shadow : shadows) {
        margin = std::max(margin,
                          shadow.spreadRadius + shadow.blurRadius / 2.0 +
                              std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y())));
    }
    return std::ceil(margin) + 1;
}

// One piece of the nine: `from` of the pixmap (logical pixels) into `to`.
void drawPiece(QPainter& painter, const QPixmap& pixmap, const QRectF& to, const QRectF& from) {
    // The middle column or row has no size when the corner pieces exactly fill the target.
    if (to.width() <= 0 || to.height() <= 0) {
        return;
    }
    // drawPixmap() reads its source rectangle in the pixmap's own pixels, so logical 10 becomes 20
    // at ratio 2.
    const qreal ratio = pixmap.devicePixelRatio();
    painter.drawPixmap(
        to, pixmap,
        QRectF(from.x() * ratio, from.y() * ratio, from.width() * ratio, from.height() * ratio));
}

}  // namespace

// Runs clockwise from the end of the top left corner, with the rectangle's corner as the control
// point of each curve. Radii are not clamped: two on one side must fit in its length.
QPainterPath bubblePath(const QRectF& rect, const BubbleCorners& c) {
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

void drawBubbleShadows(QPainter& painter, const QRectF& box, const BubbleCorners& corners,
                       const std::vector<ui::BoxShadow>& shadows) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const ui::BoxShadow& shadow : shadows) {
        // Blur 8 gives 4 rings that grow the box by 4, 3, 2 and 1 px beyond the spread. They are
        // filled shapes, not outlines, so they overlap: the outermost strip gets a quarter of the
        // alpha, the inside all four layers. Blur below 4 gives a single ring.
        const int rings = std::max(1, static_cast<int>(shadow.blurRadius / 2));
        QColor colour = shadow.color;
        colour.setAlphaF(colour.alphaF() / rings);
        for (int i = rings; i >= 1; --i) {
            const double grow = shadow.spreadRadius + shadow.blurRadius * i / (2.0 * rings);
            const QRectF ring = box.adjusted(-grow, -grow, grow, grow).translated(shadow.offset);
            // The radii grow with the box, so each curve still ends level with the box's own
            // corner, apart from the offset. The fixed piece sizes in entryFor() depend on this.
            BubbleCorners grown = corners;
            for (double* radius :
                 {&grown.topLeft, &grown.topRight, &grown.bottomLeft, &grown.bottomRight}) {
                *radius += grow;
            }
            painter.fillPath(bubblePath(ring, grown), colour);
        }
    }
    painter.restore();
}

BubbleShadowCache& BubbleShadowCache::shared() {
    static BubbleShadowCache cache;
    return cache;
}

// Looks the key up in order of last use. With entries A, B, C, a hit on C rotates them to C, A, B.
const BubbleShadowCache::Entry& BubbleShadowCache::entryFor(Key key) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.key == key; });
    if (found != entries_.end()) {
        std::rotate(entries_.begin(), found, found + 1);
        return entries_.front();
    }
    Entry entry;
    entry.margin = shadowMargin(key.shadows);
    // Starting from 0 means an offset can only enlarge a piece: a shadow moved right pushes the
    // left corners' curves further in, one moved left does so on the right.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const ui::BoxShadow& shadow : key.shadows) {
        minX = std::min(minX, shadow.offset.x());
        maxX = std::max(maxX, shadow.offset.x());
        minY = std::min(minY, shadow.offset.y());
        maxY = std::max(maxY, shadow.offset.y());
    }
    // Past these, every ring runs straight: a corner's curve ends its radius from the box's
    // edge, moved by the shadow's offset. One pixel more keeps the edge's smoothing inside.
    const BubbleCorners& c = key.corners;
    const auto piece = [&](double reach) {
        return static_cast<int>(std::ceil(entry.margin + reach)) + 1;
    };
    // With margin 7, radii 12 and offset (0, 2) the left, right and bottom pieces are 7 + 12 + 1 =
    // 20 and the top one 22, so the pixmap is 42 x 44 logical pixels, or 84 x 88 at ratio 2.
    entry.left = piece(maxX + std::max(c.topLeft, c.bottomLeft));
    entry.right = piece(-minX + std::max(c.topRight, c.bottomRight));
    entry.top = piece(maxY + std::max(c.topLeft, c.topRight));
    entry.bottom = piece(-minY + std::max(c.bottomLeft, c.bottomRight));
    const QSize outer(entry.left + kMiddle + entry.right, entry.top + kMiddle + entry.bottom);
    QImage image((QSizeF(outer) * key.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(key.ratio);
    // A new QImage holds undefined pixels, and the rings blend onto what is there.
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is converted and moved away.
        QPainter rings(&image);
        drawBubbleShadows(rings,
                          QRectF(entry.margin, entry.margin, outer.width() - 2 * entry.margin,
                                 outer.height() - 2 * entry.margin),
                          c, key.shadows);
    }
    entry.pixmap = QPixmap::fromImage(std::move(image));
    // Moved only now, since `c` and the drawing above still read from the key.
    entry.key = std::move(key);
    ++drawn_;
    // The last entry is the one unused for longest; dropping it first keeps the list within the
    // limit.
    if (entries_.size() >= kCachedShadows) {
        entries_.pop_back();
    }
    entries_.insert(entries_.begin(), std::move(entry));
    return entries_.front();
}

void BubbleShadowCache::paint(QPainter& painter, const QRectF& box, const BubbleCorners& corners,
                              const std::vector<ui::BoxShadow>& shadows) {
    if (shadows.empty() || box.isEmpty()) {
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Runs before the size check because the margin and piece sizes come from the entry, so a
    // small box fills the cache too.
    const Entry& e = entryFor(Key{corners, shadows, ratio});
    const QRectF outer = box.adjusted(-e.margin, -e.margin, e.margin, e.margin);
    // With pieces of 20 + 20 and margin 7, a box narrower than 26 px would make the corner pieces
    // overlap.
    if (outer.width() < e.left + e.right || outer.height() < e.top + e.bottom) {
        drawBubbleShadows(painter, box, corners, shadows);
        return;
    }
    // Pieces that meet on a fractional pixel must not both blend it: no smoothing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Columns and rows of the nine pieces, in the target and in the pixmap.
    const double xs[] = {outer.left(), outer.left() + e.left, outer.right() - e.right,
                         outer.right()};
    const double ys[] = {outer.top(), outer.top() + e.top, outer.bottom() - e.bottom,
                         outer.bottom()};
    // Only the middle strip differs in size from the target: for a box 100 px wide, outer is 114
    // and the 2 px strip is stretched to 74.
    const double sx[] = {0, double(e.left), double(e.left + kMiddle),
                         double(e.left + kMiddle + e.right)};
    const double sy[] = {0, double(e.top), double(e.top + kMiddle),
                         double(e.top + kMiddle + e.bottom)};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            drawPiece(painter, e.pixmap,
                      QRectF(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1])),
                      QRectF(QPointF(sx[column], sy[row]), QPointF(sx[column + 1], sy[row + 1])));
        }
    }
    painter.restore();
}

}  // namespace orbelin::chats
