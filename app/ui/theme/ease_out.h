#pragma once

namespace orbelin::ui {

// The ease-out curve, cubic (0, 0, 0.58, 1), at progress t (clamped to 0 … 1).
double easeOut(double t);

}  // namespace orbelin::ui
