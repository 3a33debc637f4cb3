#pragma once

#include <vector>

namespace orbelin::ui {

// From this window width on (logical pixels) the home shell shows its side bar instead of the
// bottom bar, and adaptive pages open as dialogs.
inline constexpr int kWideLayoutWidth = 1100;

// The property (true) of the layer that shows an adaptive page as a dialog: a page finds out
// it is shown in one from its ancestors, without knowing the frame that made the layer.
inline constexpr char kDialogLayerProperty[] = "orbelinDialogLayer";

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
