#pragma once

#include <QtCore/QString>

namespace orbelin::gallery {

// The global search as a page (900 × 700) and as a panel (1280 × 800) with results, and the
// new conversation sheet (900 × 700) with friends, English and Mongolian, light and dark:
// global-search-page-, global-search-panel- and new-chat-sheet-<lang>-<theme>.png. Returns
// the number of files written, -1 when one could not be written.
int writeSearchShots(const QString& outDir);

}  // namespace orbelin::gallery
