#pragma once

#include <QtCore/QStringList>

namespace orbelin::ui {

// Registers the fonts compiled into the resources under :/fonts/ with the font database;
// returns the families that loaded. Called once at start, before the first window.
QStringList registerAppFonts();

}  // namespace orbelin::ui
