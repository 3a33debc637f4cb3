/*
 * Decides from measured widths alone whether a settings value and a row of segments fit side by
 * side, so callers must measure their texts first.
 */
#include "ui/layout/adaptive_layout.h"

namespace orbelin::ui {

ValuePlacement settingsValuePlacement(const SettingsRowFit& fit) {
    const double w = fit.rowWidth;
    const double v = fit.valueWidth;
    // Icon box, its gap, the gap before the value, then the value itself.
    double left = w - 36 - 12 - 10 - v;
    if (fit.hasTrailing) {
        left -= 10 + 0.4 * w;
    }
    if (fit.showsChevron) {
        left -= 24;
    }
    // With a row of 400, a value of 100 and scale 1, 242 is left for the title; a trailing control
    // takes 170 more, and 72 is below 96.
    if (v > 0.4 * w || left < 96 * fit.textScale) {
        return ValuePlacement::below;
    }
    return ValuePlacement::right;
}

bool segmentsFitHorizontally(const std::vector<double>& labelWidths, double width) {
    if (labelWidths.empty()) {
        return true;
    }
    // Three labels in 300 may each be 74 wide.
    const double limit = width / static_cast<double>(labelWidths.size()) - 26;
    for (double label : labelWidths) {
        if (label > limit) {
            return false;
        }
    }
    return true;
}

}  // namespace orbelin::ui
