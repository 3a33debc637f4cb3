#pragma once

#include "core/base/clock.h"

#include <memory>

namespace orbelin::core {

// A timer on the kernel's monotonic clock, to the microsecond (a timerfd watched by the event
// loop), or none where the system has no such timer. Never fires early.
std::unique_ptr<Timer> makeKernelTimer();

}  // namespace orbelin::core
