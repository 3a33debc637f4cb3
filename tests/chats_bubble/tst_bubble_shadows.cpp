// The bubble shadows painted in nine pieces of one pixmap per look, against the same shadows
// drawn ring by ring, on offscreen images.
#include "features/chats/bubble/bubble_rules.h"
#include "features/chats/bubble/widgets/bubble_shadows.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

using namespace orbelin;
using namespace orbelin::chats;

// Lets the corner and shadow lists be table columns, so each look can be given in full in its row.
Q_DECLARE_METATYPE(orbelin::chats::BubbleCorners)
Q_DECLARE_METATYPE(std::vector<orbelin::ui::BoxShadow>)

namespace {

// In logical pixels. A shadow reaching further than this would be cut off in both pictures alike,
// and the part beyond would go uncompared.
constexpr double kInset = 40;  // the box's place on the image, room for the shadows

// Both ways of drawing go through here, so size, ratio and render hints are the same and a
// difference comes from the shadows alone. A 150 × 90 box gets a 230 × 170 canvas, which at ratio
// 1.5 is 345 × 255 device pixels.
QImage painted(const QSizeF& box, qreal ratio, const std::function<void(QPainter&)>& paint) {
    const QSizeF canvas = box + QSizeF(2 * kInset, 2 * kInset);
    QImage image((canvas * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Has to come before the painter is made: from then on the painter works in logical units, and
    // the box needs no scaling at any ratio.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined memory, and the comparison would pick up that noise.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return image;
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    // The bounds come from the first image alone, so both must have the same size and a 32-bit
    // format. Rows are fetched one at a time.
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The channels are premultiplied, so a colour error in a nearly transparent pixel
            // counts as little as it is seen.
            largest = std::max({largest, std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x])),
                                std::abs(qRed(rowA[x]) - qRed(rowB[x])),
                                std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                                std::abs(qBlue(rowA[x]) - qBlue(rowB[x]))});
        }
    }
    return largest;
}

// fromRgba keeps the alpha in the top byte, here 0x2E or about 18 %. The QColor constructor taking
// a QRgb would ignore it and give an opaque shadow.
const std::vector<ui::BoxShadow> kAccent{{QColor::fromRgba(0x2E5354A0), QPointF(0, 7), 20, 0}};
const std::vector<ui::BoxShadow> kSoftDark{{QColor::fromRgba(0x33000000), QPointF(0, 4), 18, 0}};
// Offsets both ways, a spread, two rings of different reach.
const std::vector<ui::BoxShadow> kTwo{{QColor::fromRgba(0x40000000), QPointF(3, -2), 8, 1},
                                      {QColor::fromRgba(0x30102030), QPointF(-4, 6), 14, 2}};

}  // namespace

// Drawing ring by ring is the reference for the picture, and the cache's counters show how often a
// pixmap was really made. The first test guards the look, the second the saving.
class TestBubbleShadows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ninePiecesMatchTheRings_data() {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<BubbleCorners>("corners");
        QTest::addColumn<std::vector<ui::BoxShadow>>("shadows");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("mine, one line") << QSizeF(120, 40) << bubbleCorners(true) << kAccent << 1.0;
        QTest::newRow("theirs, tall") << QSizeF(260, 300) << bubbleCorners(false) << kAccent << 1.0;
        QTest::newRow("mine, twice the pixels")
            << QSizeF(180, 64) << bubbleCorners(true) << kAccent << 2.0;
        QTest::newRow("dark, wide") << QSizeF(600, 48) << bubbleCorners(false) << kSoftDark << 1.0;
        // Four different radii, one of them 0, show a piece put in the wrong corner, which equal
        // corners would hide.
        QTest::newRow("corners all different, two shadows")
            << QSizeF(150, 90) << BubbleCorners{12, 4, 0, 20} << kTwo << 1.0;
        QTest::newRow("two shadows, a fractional ratio")
            << QSizeF(150, 90) << BubbleCorners{12, 4, 0, 20} << kTwo << 1.5;
        // The corners alone need more than the box has: 18 + 7 = 25 of 24 px across the top and 18
        // + 18 = 36 of 20 px down the left side. No stretchable middle is left.
        QTest::newRow("smaller than the corner pieces")
            << QSizeF(24, 20) << bubbleCorners(true) << kAccent << 1.0;
    }
    void ninePiecesMatchTheRings() {
        QFETCH(QSizeF, size);
        QFETCH(BubbleCorners, corners);
        QFETCH(std::vector<ui::BoxShadow>, shadows);
        QFETCH(qreal, ratio);
        const QRectF box(QPointF(kInset, kInset), size);
        const QImage rings = painted(size, ratio, [&](QPainter& painter) {
            drawBubbleShadows(painter, box, corners, shadows);
        });
        // A new cache for each row, so the pixmap is made for this row's look and ratio.
        BubbleShadowCache cache;
        const QImage pieces = painted(
            size, ratio, [&](QPainter& painter) { cache.paint(painter, box, corners, shadows); });
        QVERIFY(rings != QImage(rings.size(), rings.format()));  // something was drawn
        // A fractional ratio puts the pieces' seams between device pixels.
        const int difference = largestDifference(rings, pieces);
        // The floor comparison tells whole ratios from fractional ones: 1.0 and 2.0 allow one
        // level out of 255 for rounding, 1.5 allows 16.
        QVERIFY2(difference <= (ratio == std::floor(ratio) ? 1 : 16),
                 qPrintable(QString::number(difference)));
    }

    // One pixmap serves every size of a look; corners, shadows or a ratio of their own each
    // make one more.
    void onePixmapServesEverySize() {
        BubbleShadowCache cache;
        QImage image(900, 700, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // 21 boxes from 60 × 70 to 800 × 440. Just the counters are checked here, not the picture.
        for (int width = 60; width <= 800; width += 37) {
            cache.paint(painter, QRectF(50, 50, width, 40 + width / 2), bubbleCorners(true),
                        kAccent);
        }
        QCOMPARE(cache.drawnCount(), 1);
        cache.paint(painter, QRectF(50, 50, 200, 60), bubbleCorners(false), kAccent);
        cache.paint(painter, QRectF(50, 50, 200, 60), bubbleCorners(false), kSoftDark);
        // Back to the first look at a new size: its pixmap is still held, so the count stays at 3
        // after the two new looks.
        cache.paint(painter, QRectF(50, 50, 300, 80), bubbleCorners(true), kAccent);
        QCOMPARE(cache.drawnCount(), 3);
        // drawnCount() tells how many were made and size() how many are held; equal numbers mean
        // none was dropped or made twice.
        QCOMPARE(cache.size(), size_t(3));
        painter.end();
        QImage doubled(1800, 1400, QImage::Format_ARGB32_Premultiplied);
        doubled.setDevicePixelRatio(2);
        QPainter sharp(&doubled);
        // Corners and shadows are known by now, so the fourth pixmap comes from the ratio of 2
        // alone.
        cache.paint(sharp, QRectF(50, 50, 200, 60), bubbleCorners(true), kAccent);
        QCOMPARE(cache.drawnCount(), 4);
    }
};

QTEST_MAIN(TestBubbleShadows)
#include "tst_bubble_shadows.moc"
