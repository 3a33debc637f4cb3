#pragma once

#include "ui/theme/theme.h"

#include <QtGui/QPalette>

namespace orbelin::ui {

// The theme's roles on the style's palette, for the stock controls (line edits, scroll
// bars, menus) inside kit components.
QPalette paletteFor(const Theme& theme);

}  // namespace orbelin::ui
