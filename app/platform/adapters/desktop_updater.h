#pragma once

#include <qcoro/qcorotask.h>

namespace orbelin::platform {

// The desktop updater's entry: started after the root view runs and not awaited; its
// failures stay inside it.
QCoro::Task<void> startDesktopUpdater();

}  // namespace orbelin::platform
