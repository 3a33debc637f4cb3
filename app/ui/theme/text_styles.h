#pragma once

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>

namespace orbelin::ui {

// The families every text asks for, in order: Manrope, then Roboto for the letters Manrope
// lacks (Mongolian Ө and Ү), then the emoji font.
const QStringList& appFontFamilies();

// A text style: pixel size, CSS weight (400 … 900) and absolute letter spacing in pixels.
QFont appFont(double pixelSize, int weight = 400, double letterSpacing = 0);

// Fractional pixel sizes go through the point size at the screen's logical dpi.
QFont withPixelSize(QFont font, double pixelSize);
double pixelSizeOf(const QFont& font);

// The Material icons font at a pixel size.
QFont iconFont(double pixelSize);

// Body medium (14) and label large (14, weight 700), the two theme styles the kit builds on.
QFont bodyMedium();
QFont labelLarge();

}  // namespace orbelin::ui
