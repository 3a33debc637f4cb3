#pragma once

#include "core/runtime/provider.h"
#include "features/auth/link/link_api.h"

namespace orbelin::auth {

// The device-link calls over the app's API client.
extern const core::Provider<LinkApi> linkApiProvider;

}  // namespace orbelin::auth
