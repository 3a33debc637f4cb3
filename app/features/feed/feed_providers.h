#pragma once

#include "core/runtime/provider.h"
#include "features/feed/feed_api.h"
#include "features/feed/post_list.h"

#include <optional>

namespace orbelin::feed {

// Follows the API client.
extern const core::Provider<FeedApi> feedApiProvider;
// The post list of an author, or of the home feed for none; kept while watched.
extern const core::FamilyProvider<PostListNotifier, std::optional<qint64>> postListProvider;

}  // namespace orbelin::feed
