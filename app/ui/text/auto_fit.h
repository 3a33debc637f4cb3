#pragma once

#include <QtCore/QString>
#include <QtGui/QFont>

#include <functional>

namespace orbelin::ui {

// Width of one word laid out alone on one line with a font.
using WordMeasure = std::function<double(const QString& word, const QFont& font)>;

// The font-metrics measure (text scale 1).
double measureWord(const QString& word, const QFont& font);

struct AutoFitResult {
    double pixelSize = 0;
    int steps = 0;  // how many times the size was reduced
};

// The size at which the text's widest word fits `width`: from the font's own size, at most
// 40 reductions to s × width / widest × 0.98 (at most s − 0.5, at least 4), stopping at 4.
AutoFitResult autoFitSize(const QString& text, const QFont& font, double width,
                          const WordMeasure& measure = measureWord);

}  // namespace orbelin::ui
