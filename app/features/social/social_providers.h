#pragma once

#include "core/runtime/async/loaded_value.h"
#include "core/runtime/provider.h"
#include "features/social/social_api.h"
#include "features/social/user_profile.h"

#include <vector>

namespace orbelin::social {

using UserList = core::LoadedValue<std::vector<UserProfile>>;

// Follows the API client: a new client gives a new social client.
extern const core::Provider<SocialApi> socialApiProvider;
// The signed-in user's friends, in the server's order. Kept while watched; a failed load
// stays failed until the provider is invalidated (the screens' "Try again").
extern const core::Provider<UserList> friendsProvider;
// Pending friend requests: incoming (true) or outgoing (false).
extern const core::FamilyProvider<UserList, bool> friendRequestsProvider;

}  // namespace orbelin::social
