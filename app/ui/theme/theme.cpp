/*
 * Holds the light and dark themes as statics built on first use, blends two themes for an
 * animation, and settles whether a theme mode means dark.
 */
#include "ui/theme/theme.h"

namespace orbelin::ui {

const Theme& Theme::light() {
    static const Theme theme{false, AppColors::light(), AppPalette::light(),
                             CallPalette::standard()};
    return theme;
}

const Theme& Theme::darkTheme() {
    static const Theme theme{true, AppColors::dark(), AppPalette::dark(), CallPalette::standard()};
    return theme;
}

Theme Theme::lerp(const Theme& other, double t) const {
    // The flag switches at t = 0.5 exactly, while the colours blend across the whole range.
    return Theme{t < 0.5 ? dark : other.dark, colors.lerp(other.colors, t),
                 palette.lerp(other.palette, t), call.lerp(other.call, t)};
}

bool wantsDark(core::AppThemeMode mode, bool systemPrefersDark) {
    switch (mode) {
        case core::AppThemeMode::light:
            return false;
        case core::AppThemeMode::dark:
            return true;
        case core::AppThemeMode::system:
            break;
    }
    return systemPrefersDark;
}

}  // namespace orbelin::ui
