#pragma once

#include "core/base/clock.h"
#include "core/runtime/provider.h"

namespace orbelin::core {

// The app's clock; tests put a VirtualClock in its place.
inline const Provider<Clock> clockProvider{"clock", [](Ref&) {
                                               return std::make_shared<SystemClock>();
                                           }};

}  // namespace orbelin::core
