#pragma once

#include <QtCore/QString>

namespace orbelin::gallery {

// The home shell of a signed-in user at 1280 × 800 (side bar) and 900 × 700 (bottom bar),
// English and Mongolian, light and dark, as home-shell-<size>-<lang>-<theme>.png. Returns
// the number of files written, -1 when one could not be written.
int writeShellShots(const QString& outDir);

}  // namespace orbelin::gallery
