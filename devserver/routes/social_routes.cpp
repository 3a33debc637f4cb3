/*
 * Serves friends, friend requests, the feed and a user's posts, and offers control routes that
 * create such data directly. The /v1/ handlers authenticate first, get ids from SocialState, and
 * let usersReply or pageReply expand each id into JSON. The /test/ handlers do not authenticate:
 * they take the acting user ids from the JSON body and are wrapped in control, which turns an
 * unknown record into a 404. Both groups work on a SocialState held by reference, so it must
 * outlive the routes, and what the control routes add is meant to be read through the others.
 */
#include "devserver/routes/social_routes.h"

#include "devserver/http/router.h"
#include "devserver/routes/caller.h"
#include "devserver/routes/test_body.h"
#include "devserver/social/social_state.h"

#include <QtCore/QUrlQuery>

namespace orbelin::devserver {

namespace {

// Keeps the order of ids, so the sorting of a user list is decided by the SocialState call that
// produced them.
Json usersReply(const SocialState& social, const std::vector<qint64>& ids) {
    Json users = Json::array();
    for (const qint64 id : ids) {
        users.push_back(social.profileJson(id));
    }
    return Json{{"users", users}};
}

// "before" as a post id; anything else is a bad query.
std::optional<qint64> beforeOf(const RecordedRequest& request, bool& bad) {
    const QUrlQuery query(QString::fromUtf8(request.query));
    if (!query.hasQueryItem(QStringLiteral("before"))) {
        // bad is left untouched here, so the caller has to start it at false.
        return std::nullopt;
    }
    bool ok = false;
    const qint64 before = query.queryItemValue(QStringLiteral("before")).toLongLong(&ok);
    // A failed parse still returns a value, 0, not an empty optional. Callers must therefore look
    // at bad before using the result: "before=abc" gives 0 with bad set.
    bad = !ok;
    return before;
}

// page is a list of post ids plus an optional cursor for the following page. Posts keep the order
// of the ids.
Json pageReply(const SocialState& social,
               const std::pair<std::vector<qint64>, std::optional<qint64>>& page) {
    Json posts = Json::array();
    for (const qint64 id : page.first) {
        posts.push_back(social.postJson(id));
    }
    // "next" is always present: a number when there is a cursor, otherwise null. A client can test
    // for null instead of for a missing key.
    return Json{{"posts", posts}, {"next", page.second ? Json(*page.second) : Json(nullptr)}};
}

}  // namespace

void addSocialRoutes(Router& router, DevState& state, SocialState& social) {
    router.add(QStringLiteral("GET"), QStringLiteral("/v1/friends"),
               [&state, &social](const RouteRequest& r) {
                   const Caller caller = authenticate(r.http, state);
                   return jsonReply(200, usersReply(social, social.friendsOf(caller.user.id)));
               });
    router.add(
        QStringLiteral("GET"), QStringLiteral("/v1/friends/requests"),
        [&state, &social](const RouteRequest& r) {
            const Caller caller = authenticate(r.http, state);
            const QString dir =
                QUrlQuery(QString::fromUtf8(r.http.query)).queryItemValue(QStringLiteral("dir"));
            // The match is exact and case-sensitive. A missing dir reads as empty text and so gets
            // the 400 below, as "IN" would; there is no default direction.
            if (dir == QLatin1String("in")) {
                return jsonReply(200, usersReply(social, social.incomingOf(caller.user.id)));
            }
            if (dir == QLatin1String("out")) {
                return jsonReply(200, usersReply(social, social.outgoingOf(caller.user.id)));
            }
            return errorReply(400, "INVALID_QUERY", QStringLiteral("dir is in or out"));
        });
    router.add(QStringLiteral("GET"), QStringLiteral("/v1/feed"),
               [&state, &social](const RouteRequest& r) {
                   const Caller caller = authenticate(r.http, state);
                   bool bad = false;
                   const auto before = beforeOf(r.http, bad);
                   // Checked before feedPage, because after a failed parse before holds 0 and
                   // would pass for a real cursor.
                   if (bad) {
                       return errorReply(400, "INVALID_QUERY", QStringLiteral("bad cursor"));
                   }
                   return jsonReply(200,
                                    pageReply(social, social.feedPage(caller.user.id, before)));
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/v1/users/{id}/posts"),
               [&state, &social](const RouteRequest& r) {
                   // The returned caller is not used: which posts are listed depends only on the
                   // author id in the path and the cursor.
                   authenticate(r.http, state);
                   bool ok = false;
                   const qint64 author = r.param(QStringLiteral("id")).toLongLong(&ok);
                   bool bad = false;
                   const auto before = beforeOf(r.http, bad);
                   // A non-numeric author id and a bad cursor share one 400. The number is not
                   // checked against known users here; that is left to postsOf.
                   if (!ok || bad) {
                       return errorReply(400, "INVALID_QUERY", QStringLiteral("bad query"));
                   }
                   return jsonReply(200, pageReply(social, social.postsOf(author, before)));
               });
}

void addSocialTestRoutes(Router& router, SocialState& social) {
    // {"userId", "friendId"} makes one friendship; {"userId", "count"} seeds that many.
    router.add(QStringLiteral("POST"), QStringLiteral("/test/social/friends"),
               control([&social](const RouteRequest& request) {
                   const Json body = controlBody(request);
                   const qint64 user = requiredInt(body, "userId");
                   // "count" takes precedence: with {"userId": 1, "count": 3, "friendId": 2} three
                   // friends are seeded and friendId is never read.
                   if (body.contains("count")) {
                       const qint64 count = requiredInt(body, "count");
                       // The range is checked on the 64-bit value before the cast to int, so a
                       // huge count is refused rather than truncated. 0 and 10000 are both
                       // accepted.
                       if (count < 0 || count > 10000) {
                           throw invalidControl("count is 0 to 10000");
                       }
                       const auto ids = social.seedFriends(user, static_cast<int>(count));
                       // The seeded ids go back to the script, which has no other way in this
                       // reply to learn whom it can refer to later.
                       return jsonReply(200, Json{{"friendIds", ids}});
                   }
                   social.befriend(user, requiredInt(body, "friendId"));
                   return okReply();
               }));
    router.add(QStringLiteral("POST"), QStringLiteral("/test/social/requests"),
               control([&social](const RouteRequest& request) {
                   const Json body = controlBody(request);
                   social.request(requiredInt(body, "fromId"), requiredInt(body, "toId"));
                   return okReply();
               }));
    router.add(QStringLiteral("POST"), QStringLiteral("/test/social/posts"),
               control([&social](const RouteRequest& request) {
                   const Json body = controlBody(request);
                   std::optional<QString> text;
                   // Text is optional, and a value of another type is treated as absent instead of
                   // being refused. An empty string is still a text: it reaches addPost as a
                   // present, empty value.
                   if (body.contains("text") && body["text"].is_string()) {
                       text = QString::fromStdString(body["text"].get<std::string>());
                   }
                   // The new id is returned so that a script can match the post in a later feed
                   // page or use it as a "before" cursor.
                   const qint64 id = social.addPost(requiredInt(body, "authorId"), text);
                   return jsonReply(200, Json{{"postId", id}});
               }));
}

}  // namespace orbelin::devserver
