#pragma once

#include <chrono>

namespace orbelin::ui {

// One frame of a 60 Hz display: what animations step by and what repaints that follow a
// fast source (an upload's progress) are held to.
inline constexpr std::chrono::milliseconds kFrameTime{16};

}  // namespace orbelin::ui
