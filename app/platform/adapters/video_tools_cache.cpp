/*
 * Fails every request to clear the cache with VideoToolsUnsupported.
 */
#include "platform/adapters/video_tools_cache.h"

namespace orbelin::platform {

QCoro::Task<void> clearDesktopVideoToolsCache() {
    throw VideoToolsUnsupported();
    // Makes the function a coroutine, so the exception is kept in the task and reaches the caller
    // at co_await, not at the call.
    co_return;
}

}  // namespace orbelin::platform
