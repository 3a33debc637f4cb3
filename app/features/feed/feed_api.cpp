/*
 * Reads pages of posts over REST. Both public calls only choose a path and hand it to
 * getPostPage(), which adds the cursor, waits for the reply and parses it into a PostPage. A
 * request that fails throws to the caller unchanged, while a reply that can't be read is logged
 * and becomes an unknown ApiError.
 */
#include "features/feed/feed_api.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/api/http_client.h"
#include "core/base/log.h"
#include "features/feed/feed_log.h"

namespace orbelin::feed {

QCoro::Task<PostPage> FeedApi::fetchHomePage(std::optional<qint64> cursor) {
    return getPostPage(QStringLiteral("/v1/feed"), cursor);
}

QCoro::Task<PostPage> FeedApi::fetchUserPosts(qint64 userId, std::optional<qint64> cursor) {
    return getPostPage(core::apiPath({QStringLiteral("v1"), QStringLiteral("users"),
                                      QString::number(userId), QStringLiteral("posts")}),
                       cursor);
}

QCoro::Task<PostPage> FeedApi::getPostPage(QString path, std::optional<qint64> cursor) {
    core::QueryItems query;
    // Without a cursor the query stays empty and the server gives the first page; a cursor of 120
    // is sent as before=120.
    if (cursor) {
        query.append({QStringLiteral("before"), QString::number(*cursor)});
    }
    auto request = api_.get(std::move(path), std::move(query));
    const core::Json reply = co_await std::move(request);
    PostPage page;
    // The wait is outside this try, so only parsing errors are turned into the unknown kind.
    try {
        page = PostPage::fromJson(reply);
    } catch (const std::exception& error) {
        core::logFailure(lcFeed, QStringLiteral("feed: unexpected response"), error);
        throw core::ApiError::unknown();
    }
    co_return page;
}

}  // namespace orbelin::feed
