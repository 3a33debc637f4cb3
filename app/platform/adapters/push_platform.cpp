/*
 * Answers each push query with a fixed result, denied or nullopt, without awaiting anything or
 * emitting a signal; clearing notifications does nothing.
 */
#include "platform/adapters/push_platform.h"

namespace orbelin::platform {

QCoro::Task<PushAuthorization> DesktopPushPlatform::authorizationStatus() {
    co_return PushAuthorization::denied;
}

QCoro::Task<std::optional<core::Json>> DesktopPushPlatform::initialMessage() {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DesktopPushPlatform::token() {
    co_return std::nullopt;
}

QCoro::Task<void> DesktopPushPlatform::clearNotifications() {
    co_return;
}

}  // namespace orbelin::platform
