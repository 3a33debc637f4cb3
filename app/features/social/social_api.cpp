/*
 * Fetches lists of people over REST. The friends and request calls differ only in path and query;
 * fetchUserList() sends either one, waits, and has readUserList() turn the body into profiles. The
 * result is complete or an exception, never a partial list.
 */
#include "features/social/social_api.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/base/log.h"
#include "features/social/social_log.h"

namespace orbelin::social {

namespace json = core::json;

// Throws if "users" isn't there as an array, or at the first element that isn't a readable
// profile, dropping those read before it.
std::vector<UserProfile> SocialApi::readUserList(const core::Json& reply) {
    const core::Json& users = json::reqArray(reply, "users");
    std::vector<UserProfile> out;
    out.reserve(users.size());
    for (const core::Json& element : users) {
        out.push_back(UserProfile::fromJson(json::requireObject(element, "user")));
    }
    return out;
}

QCoro::Task<std::vector<UserProfile>> SocialApi::fetchFriends(core::CancelTokenPtr cancel) {
    return fetchUserList(QStringLiteral("/v1/friends"), {}, std::move(cancel));
}

QCoro::Task<std::vector<UserProfile>> SocialApi::fetchRequests(bool incoming,
                                                               core::CancelTokenPtr cancel) {
    core::QueryItems query;
    // One endpoint serves both directions: dir=in for requests received, dir=out for those sent.
    query.append({QStringLiteral("dir"), incoming ? QStringLiteral("in") : QStringLiteral("out")});
    return fetchUserList(QStringLiteral("/v1/friends/requests"), std::move(query),
                         std::move(cancel));
}

QCoro::Task<std::vector<UserProfile>> SocialApi::fetchUserList(QString path, core::QueryItems query,
                                                               core::CancelTokenPtr cancel) {
    auto request = api_.get(std::move(path), std::move(query), std::move(cancel));
    // A failure of the request itself is thrown here, outside the try, and reaches the caller as
    // it is; only an unreadable body becomes the unknown kind below.
    const core::Json reply = co_await std::move(request);
    std::vector<UserProfile> users;
    try {
        users = readUserList(reply);
    } catch (const std::exception& error) {
        core::logFailure(lcSocial, QStringLiteral("friends: unexpected response"), error);
        throw core::ApiError::unknown();
    }
    co_return users;
}

}  // namespace orbelin::social
