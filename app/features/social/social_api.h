#pragma once

#include "core/api/http_client.h"
#include "core/base/cancel_token.h"
#include "features/social/user_profile.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace orbelin::core {
class ApiClient;
}

namespace orbelin::social {

// The social REST client, as far as the friends and request lists need it.
class SocialApi {
public:
    explicit SocialApi(core::ApiClient& api) : api_(api) {}

    // GET "/v1/friends": the server's order. A body without a "users" list of readable
    // profiles is an ApiError of kind unknown.
    QCoro::Task<std::vector<UserProfile>> fetchFriends(core::CancelTokenPtr cancel = {});
    // GET "/v1/friends/requests?dir=in|out".
    QCoro::Task<std::vector<UserProfile>> fetchRequests(bool incoming,
                                                        core::CancelTokenPtr cancel = {});

    // Reads {"users": [...]}: all or nothing.
    static std::vector<UserProfile> readUserList(const core::Json& reply);

private:
    QCoro::Task<std::vector<UserProfile>> fetchUserList(QString path, core::QueryItems query,
                                                        core::CancelTokenPtr cancel);

    core::ApiClient& api_;
};

}  // namespace orbelin::social
