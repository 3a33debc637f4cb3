/*
 * Blends two colours by interpolating red, green, blue and alpha separately as 8-bit values.
 */
#include "ui/theme/color_lerp.h"

#include <algorithm>
#include <cmath>

namespace orbelin::ui {

namespace {

int lerpChannel(int a, int b, double t) {
    const double value = a + (b - a) * t;
    // Must come before the cast, since converting NaN or infinity to int is undefined.
    if (!std::isfinite(value)) {
        return a;
    }
    // The cast drops the fraction: 10 to 15 at 0.5 is 12.5, giving 12.
    return std::clamp(static_cast<int>(value), 0, 255);
}

}  // namespace

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    const QRgb x = a.rgba();
    const QRgb y = b.rgba();
    return QColor(lerpChannel(qRed(x), qRed(y), t), lerpChannel(qGreen(x), qGreen(y), t),
                  lerpChannel(qBlue(x), qBlue(y), t), lerpChannel(qAlpha(x), qAlpha(y), t));
}

}  // namespace orbelin::ui
