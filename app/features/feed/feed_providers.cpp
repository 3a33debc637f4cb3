/*
 * Wires the feed into the provider graph: the API client gives a FeedApi, which gives a post list
 * per author.
 */
#include "features/feed/feed_providers.h"

#include "core/api/api_providers.h"
#include "core/runtime/keep_alive.h"

namespace orbelin::feed {

const core::Provider<FeedApi> feedApiProvider{"feedApi", [](core::Ref& ref) {
                                                  auto client = ref.watch(core::apiClientProvider);
                                                  // FeedApi holds only a reference to the client, so
                                                  // the client is kept alive along with it.
                                                  return core::keepingAlive(
                                                      std::make_unique<FeedApi>(*client), client);
                                              }};

const core::FamilyProvider<PostListNotifier, std::optional<qint64>> postListProvider{
    "postList",
    [](core::Ref& ref, const std::optional<qint64>& author) {
        auto api = ref.watch(feedApiProvider);
        // The closure shares ownership of the API and copies the author, since it runs again on
        // each refresh.
        return std::make_shared<PostListNotifier>([api, author]() {
            return author ? api->fetchUserPosts(*author) : api->fetchHomePage();
        });
    },
    core::Lifetime::autoDispose};

}  // namespace orbelin::feed
