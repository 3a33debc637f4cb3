#pragma once

#include "core/runtime/frame_time.h"

namespace orbelin::ui {

using core::kFrameTime;

}  // namespace orbelin::ui
