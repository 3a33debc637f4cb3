#pragma once

#include <QtGui/QColor>

namespace orbelin::ui {

// Channel-wise linear interpolation of two sRGB colours (alpha included), each channel
// truncated to a whole value and clamped to 0 … 255, as the theme animation expects.
QColor lerpColor(const QColor& a, const QColor& b, double t);

// 0xAARRGGBB as written in the colour tables.
inline QColor argb(unsigned int value) {
    return QColor::fromRgba(value);
}

}  // namespace orbelin::ui
