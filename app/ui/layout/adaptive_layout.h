#pragma once

#include <vector>

namespace orbelin::ui {

// Where a settings row's text value goes for a row of width W and a value of width V.
enum class ValuePlacement { right, below };

struct SettingsRowFit {
    double rowWidth = 0;    // W
    double valueWidth = 0;  // V, measured on one line
    bool hasTrailing = false;
    bool showsChevron = false;
    double textScale = 1.0;
};

// Below when V > 0.4 W, or when the title would keep less than 96 × text scale beside it.
ValuePlacement settingsValuePlacement(const SettingsRowFit& fit);

// Horizontal when every label is at most W / n − 26 wide.
bool segmentsFitHorizontally(const std::vector<double>& labelWidths, double width);

}  // namespace orbelin::ui
