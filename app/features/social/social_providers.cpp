/*
 * Wires the social client and its lists into the provider graph. Both list providers go through
 * userList(), which adds the shared client and the logging category to their own fetch function.
 */
#include "features/social/social_providers.h"

#include "core/api/api_providers.h"
#include "core/runtime/keep_alive.h"
#include "features/social/social_log.h"

namespace orbelin::social {

namespace {

std::shared_ptr<UserList> userList(
    core::Ref& ref, QString what,
    std::function<QCoro::Task<std::vector<UserProfile>>(SocialApi&, core::CancelTokenPtr)> fetch) {
    // Watched rather than read once, so a new social client also gives a new list.
    auto api = ref.watch(socialApiProvider);
    // The loader shares ownership of the client it calls and passes on the token of each load, so
    // that a load can be cancelled.
    auto list = std::make_shared<UserList>(
        std::move(what), lcSocial, [api, fetch = std::move(fetch)](core::CancelTokenPtr cancel) {
            return fetch(*api, std::move(cancel));
        });
    return list;
}

}  // namespace

const core::Provider<SocialApi> socialApiProvider{
    "socialApi", [](core::Ref& ref) {
        auto client = ref.watch(core::apiClientProvider);
        // SocialApi keeps a bare reference to the client, so the two are tied together here.
        return core::keepingAlive(std::make_unique<SocialApi>(*client), client);
    }};

const core::Provider<UserList> friendsProvider{
    "friends",
    [](core::Ref& ref) {
        return userList(ref, QStringLiteral("friends"),
                        [](SocialApi& api, core::CancelTokenPtr cancel) {
                            return api.fetchFriends(std::move(cancel));
                        });
    },
    core::Lifetime::autoDispose};

const core::FamilyProvider<UserList, bool> friendRequestsProvider{
    "friendRequests",
    [](core::Ref& ref, const bool& incoming) {
        return userList(ref, QStringLiteral("friend requests"),
                        [incoming](SocialApi& api, core::CancelTokenPtr cancel) {
                            return api.fetchRequests(incoming, std::move(cancel));
                        });
    },
    core::Lifetime::autoDispose};

}  // namespace orbelin::social
