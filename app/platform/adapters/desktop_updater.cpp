#include "platform/adapters/desktop_updater.h"

namespace orbelin::platform {

// The hook the start-up calls; release checks, downloads and the install at exit are
// filled in behind it by the updater's own work, which is not part of this build yet.
QCoro::Task<void> startDesktopUpdater() {
    co_return;
}

}  // namespace orbelin::platform
