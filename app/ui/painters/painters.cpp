/*
 * Paints small progress, ring, waveform and brand shapes with QPainter, fitted to the size passed
 * in and starting at the painter's origin. Each paint saves the painter's state before changing
 * pen, brush or hints and restores it afterwards, so callers can go on drawing with their own
 * settings; the early returns come before the save, which keeps the pairs matched. The
 * shouldRepaint methods compare the values that paint reads, so a new field that affects the
 * drawing must be added there too.
 */
#include "ui/painters/painters.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbelin::ui {

namespace {

constexpr double kPi = std::numbers::pi;

// Our angles grow clockwise in radians; Qt's arcs grow counter-clockwise in degrees.
void strokeArc(QPainter& painter, const QRectF& rect, double start, double sweep) {
    // Moving to the start of the arc first matters: arcTo on an empty path would draw a line from
    // the origin to it.
    QPainterPath path;
    path.arcMoveTo(rect, -start * 180.0 / kPi);
    path.arcTo(rect, -start * 180.0 / kPi, -sweep * 180.0 / kPi);
    painter.drawPath(path);
}

}  // namespace

void ProgressArcPainter::paint(QPainter& painter, QSizeF size) const {
    if (progress <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Starts at twelve o'clock and runs clockwise. Progress 0.25 sweeps a quarter turn and ends at
    // three o'clock.
    strokeArc(painter, QRectF(QPointF(0, 0), size), -kPi / 2, progress * 2 * kPi);
    painter.restore();
}

bool ProgressArcPainter::shouldRepaint(const ProgressArcPainter& old) const {
    return old.progress != progress || old.color != color;
}

// Repeats the radius and loop of paint without drawing, so a change to either belongs in both.
int DashedRingPainter::dashCount(QSizeF size) {
    const double r = (std::min(size.width(), size.height()) - 1.5) / 2;
    if (r <= 0) {
        return 0;
    }
    // The share of the circle one dash and its gap take, 9 units along the edge. A 40 × 40 size
    // has radius 19.25 and a share of about 0.074, which gives 13 dashes.
    const double a = 9 / (2 * kPi * r);
    int count = 0;
    for (double o = 0; o + a <= 1; o += a) {
        ++count;
    }
    return count;
}

void DashedRingPainter::paint(QPainter& painter, QSizeF size) const {
    // Taking off the pen width before halving keeps the whole stroke inside the size.
    const double r = (std::min(size.width(), size.height()) - 1.5) / 2;
    if (r <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    const QPointF c(size.width() / 2, size.height() / 2);
    const QRectF rect(c.x() - r, c.y() - r, 2 * r, 2 * r);
    const double a = 9 / (2 * kPi * r);
    // Stops before a dash whose slot would pass the full circle, so the last never overlaps the
    // first; the closing gap may be longer than the others.
    for (double o = 0; o + a <= 1; o += a) {
        // Five of the nine units are drawn and four left open. Flat caps keep the dash from
        // growing into the gap.
        strokeArc(painter, rect, o * 2 * kPi, (5.0 / 9.0) * a * 2 * kPi);
    }
    painter.restore();
}

// A bar counts as played once progress reaches its centre. Of 4 bars at 0.5, the centres 0.125 and
// 0.375 are played, 0.625 is not.
bool VoiceWaveformPainter::isPlayed(int j, int n, double progress) {
    return (j + 0.5) / n <= progress;
}

void VoiceWaveformPainter::paint(QPainter& painter, QSizeF size) const {
    const int n = samples ? static_cast<int>(samples->size()) : 0;
    if (n == 0) {
        return;
    }
    const double w = size.width();
    // At least 2, because the bar length is clamped between 2 and h below, and std::clamp needs
    // its lower bound not above its upper.
    const double h = std::max(2.0, size.height());
    const double slot = w / n;
    // Bars take 60% of their slot: 40 samples across 120 give slots of 3 and strokes of 1.8.
    const double stroke = std::clamp(0.6 * slot, 1.0, 4.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int j = 0; j < n; ++j) {
        const int v = std::clamp((*samples)[static_cast<std::size_t>(j)], 0, 255);
        // Silence still shows as a bar of length 2, centred vertically like the rest.
        const double length = std::clamp(v / 255.0 * h, 2.0, h);
        const double x = j * slot + slot / 2;
        painter.setPen(QPen(isPlayed(j, n, progress) ? played : unplayed, stroke, Qt::SolidLine,
                            Qt::RoundCap));
        painter.drawLine(QPointF(x, (h - length) / 2), QPointF(x, (h + length) / 2));
    }
    painter.restore();
}

bool VoiceWaveformPainter::shouldRepaint(const VoiceWaveformPainter& old) const {
    return old.progress != progress || old.samples != samples || old.played != played ||
           old.unplayed != unplayed;
}

void ProgressRingPainter::paint(QPainter& painter, QSizeF size) const {
    const double m = std::min(size.width(), size.height());
    const QPointF c(size.width() / 2, size.height() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(c, m / 2, m / 2);
    // Half the 7-wide pen is taken off, so the ring's outer edge meets the disc's edge. The disc,
    // track and arc are painted in that order, each over the last.
    const double r = m / 2 - 3.5;
    const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, 7));
    painter.drawEllipse(ring);
    const double p = std::clamp(progress, 0.0, 1.0);
    if (p > 0) {
        painter.setPen(QPen(arc, 7, Qt::SolidLine, Qt::FlatCap));
        strokeArc(painter, ring, -kPi / 2, 2 * kPi * p);
    }
    painter.restore();
}

bool ProgressRingPainter::shouldRepaint(const ProgressRingPainter& old) const {
    return old.progress != progress || old.arc != arc || old.track != track || old.disc != disc;
}

void BrandBandPainter::paint(QPainter& painter, QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    const QPointF c(w / 2, h / 2);
    // The left-to-right axis turned by 30° about the centre.
    const double angle = 0.5236;
    // The axis is as long as the width whatever the height; for a width of 200 this half is about
    // (86.6, 50).
    const QPointF half(std::cos(angle) * w / 2, std::sin(angle) * w / 2);
    QLinearGradient gradient(c - half, c + half);
    // Each pair of stops 1e-9 apart gives a hard edge between two flat colours instead of a blend.
    gradient.setStops({{0.0, QColor(0x68, 0x69, 0xB6)},
                       {0.48, QColor(0x68, 0x69, 0xB6)},
                       {0.48 + 1e-9, QColor(0x65, 0xC6, 0x94)},
                       {0.72, QColor(0x65, 0xC6, 0x94)},
                       {0.72 + 1e-9, QColor(0xB4, 0xB1, 0xDE)},
                       {1.0, QColor(0xB4, 0xB1, 0xDE)}});
    // Areas beyond the ends of the axis take the nearest end colour.
    gradient.setSpread(QGradient::PadSpread);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, w, h), gradient);
    const QPointF dot(0.82 * w, 0.25 * h);
    // 7% of the distance from the dot's centre to the bottom left corner. At 100 × 100 the dot
    // sits at (82, 25) with a radius of about 7.8.
    const double radius = 0.07 * std::hypot(dot.x(), h - dot.y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 0x80));
    painter.drawEllipse(dot, radius, radius);
    painter.restore();
}

}  // namespace orbelin::ui
