#pragma once

#include "core/l10n/app_settings.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_palette.h"

#include <optional>

namespace orbelin::ui {

// One theme: the brightness and the three colour extensions it carries.
struct Theme {
    bool dark = false;
    AppColors colors;
    AppPalette palette;
    CallPalette call;

    static const Theme& light();
    static const Theme& darkTheme();
    static const Theme& of(bool dark) { return dark ? darkTheme() : light(); }

    // Every extension by its own lerp; the brightness flips half way.
    Theme lerp(const Theme& other, double t) const;
    friend bool operator==(const Theme&, const Theme&) = default;
};

// Whether the theme mode asks for the dark set, given what the system prefers.
bool wantsDark(core::AppThemeMode mode, bool systemPrefersDark);

}  // namespace orbelin::ui
