#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QColor>

#include <memory>
#include <vector>

class QPainter;

namespace orbelin::ui {

// Small vector drawings. Each painter is an immutable value; shouldRepaint says whether a
// new one draws differently from the old one. Angles run clockwise from three o'clock.

struct ProgressArcPainter {
    double progress = 0;  // 0 … 1
    QColor color;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const ProgressArcPainter& old) const;
};

struct DashedRingPainter {
    QColor color;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const DashedRingPainter& old) const { return old.color != color; }
    // How many 5 px dashes fit on the ring of a box: whole 9 px steps of the circumference.
    static int dashCount(QSizeF size);
};

struct VoiceWaveformPainter {
    // Shared so that a rebuilt painter with the same list object does not repaint.
    std::shared_ptr<const std::vector<int>> samples;
    double progress = 0;
    QColor played;
    QColor unplayed;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const VoiceWaveformPainter& old) const;
    // Whether bar j of n counts as played at the progress: once it passes the bar's centre.
    static bool isPlayed(int j, int n, double progress);
};

struct ProgressRingPainter {
    double progress = 0;
    QColor arc;
    QColor track;
    QColor disc;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const ProgressRingPainter& old) const;
};

struct BrandBandPainter {
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const BrandBandPainter&) const { return false; }
};

}  // namespace orbelin::ui
