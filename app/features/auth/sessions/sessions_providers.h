#pragma once

#include "core/runtime/provider.h"
#include "features/auth/sessions/sessions_api.h"
#include "features/auth/sessions/sessions_list.h"

namespace orbelin::auth {

extern const core::Provider<SessionsApi> sessionsApiProvider;

// The Devices list; loads when first read and again after each invalidation.
extern const core::Provider<SessionsList> sessionsProvider;

}  // namespace orbelin::auth
