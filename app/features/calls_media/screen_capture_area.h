#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::calls {

// What the X11 capturer (ximagesrc) grabs for a screen source id, as properties to append to
// its launch fragment: "screen:<n>" is the n-th of `screens` (areas of the root window in
// native pixels), "window:<xid>" one window (decimal or 0x-hex). None when the id is not of
// these forms or names no screen.
std::optional<QString> ximagesrcProperties(const QString& sourceId,
                                           const std::vector<QRect>& screens);

// The screens of this display in native pixels of the root window, in the order of the
// screen sources' ids; none without a GUI application.
std::vector<QRect> nativeScreenAreas();

}  // namespace orbelin::calls
