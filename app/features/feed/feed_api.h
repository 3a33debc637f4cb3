#pragma once

#include "core/base/cancel_token.h"
#include "features/feed/post.h"

#include <qcoro/qcorotask.h>

namespace orbelin::core {
class ApiClient;
}

namespace orbelin::feed {

// The feed's REST client, as far as the loaded lists need it.
class FeedApi {
public:
    explicit FeedApi(core::ApiClient& api) : api_(api) {}

    // GET "/v1/feed" (with "before" = cursor when one is given).
    QCoro::Task<PostPage> fetchHomePage(std::optional<qint64> cursor = std::nullopt);
    // GET "/v1/users/{id}/posts".
    QCoro::Task<PostPage> fetchUserPosts(qint64 userId,
                                         std::optional<qint64> cursor = std::nullopt);

private:
    QCoro::Task<PostPage> getPostPage(QString path, std::optional<qint64> cursor);

    core::ApiClient& api_;
};

}  // namespace orbelin::feed
