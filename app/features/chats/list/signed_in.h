#pragma once

#include "core/runtime/provider.h"

namespace orbelin::chats {

// Whether a user is signed in; rebuilt (so its watchers hear of it) when that changes.
extern const core::Provider<bool> isSignedInProvider;

}  // namespace orbelin::chats
