#pragma once

#include "core/runtime/provider.h"
#include "ui/theme/theme_controller.h"

namespace orbelin::ui {

// Whether the desktop asks for dark colours: its window colour is dark (Qt 6.4 has no
// colour-scheme query of its own).
bool systemPrefersDark();

// The app's theme: starts on the settings' theme mode and animates to every new choice.
extern const core::Provider<ThemeController> themeControllerProvider;

}  // namespace orbelin::ui
