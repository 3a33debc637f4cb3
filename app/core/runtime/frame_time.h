#pragma once

#include <chrono>

namespace orbelin::core {

// One frame of a 60 Hz display: what animations step by, and how often a fast source
// (messages arriving, an upload's progress) may make the screens follow it.
inline constexpr std::chrono::milliseconds kFrameTime{16};

}  // namespace orbelin::core
