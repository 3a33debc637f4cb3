/*
 * Evaluates one fixed easing curve, built on the first call and shared by later ones.
 */
#include "ui/theme/ease_out.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPointF>

#include <algorithm>

namespace orbelin::ui {

double easeOut(double t) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        // The segment starts at (0, 0) implicitly and must end at (1, 1).
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

}  // namespace orbelin::ui
