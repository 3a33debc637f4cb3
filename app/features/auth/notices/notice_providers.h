#pragma once

#include "core/runtime/provider.h"
#include "features/auth/notices/device_notice_host.h"

namespace orbelin::auth {

// Created lazily; they follow the authentication state, and only on a phone the
// foreground pushes (and, for refusals, the chat engine's link frames).
extern const core::Provider<NewDeviceNoticeHost> newDeviceNoticeHostProvider;
extern const core::Provider<LinkRejectedNoticeHost> linkRejectedNoticeHostProvider;

}  // namespace orbelin::auth
