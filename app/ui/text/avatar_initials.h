#pragma once

#include <QtCore/QString>

namespace orbelin::ui {

// Initials of a display name: the first letters of the first two parts, or the first two
// letters of a single part, upper-cased; "?" when nothing but symbols is left. Works on
// user-perceived characters, so an emoji or a combined letter stays whole.
QString avatarInitials(const QString& name);

// Font size of the initials: 21 at exactly 78, 9 at exactly 30, else round(diameter × 0.28).
double avatarInitialsSize(double diameter);

// Diameter × 0.256 clamped to 8 … 15 and rounded.
int onlineDotSize(double diameter);

}  // namespace orbelin::ui
