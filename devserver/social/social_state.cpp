/*
 * Keeps friendships, open friend requests and posts in SQLite, and builds the JSON of profiles and
 * posts from those rows and the user store. A friendship is one row with the smaller id first, so
 * both sides find the same row; a request is a directed pair, which befriend clears. The feed and
 * an author's own list share one pager and differ in the author filter they hand it. The number of
 * seeded friends is read back from the users table on construction, so that table has to exist by
 * then.
 */
#include "devserver/social/social_state.h"

#include "devserver/chat/chat_state.h"
#include "devserver/state/database.h"
#include "devserver/state/users.h"
#include "devserver/state/write_batch.h"

#include <algorithm>
#include <limits>
#include <set>

namespace orbelin::devserver {

namespace {

Json socialTextJson(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// Steps the query to its end, so the result keeps the order of its ORDER BY; no rows give an empty
// vector.
std::vector<qint64> ids(Statement& query) {
    std::vector<qint64> out;
    while (query.step()) {
        out.push_back(query.int64(0));
    }
    return out;
}

}  // namespace

SocialState::SocialState(Database& db, UserStore& users, const ChatState& chats)
    : db_(db), users_(users), chats_(chats) {
    // Seeded friends of an earlier run keep their numbers.
    auto seeded = db_.prepare(
        "SELECT COUNT(*) FROM users WHERE email GLOB 'friend[0-9][0-9][0-9][0-9]@example.com'");
    // The count serves as the last number used: with friends 0001 to 0003 stored it is 3, and the
    // next one becomes 0004.
    seeded_ = seeded.step() ? static_cast<int>(seeded.int64(0)) : 0;
}

void SocialState::befriend(qint64 a, qint64 b) {
    // An existing pair must stop here: a second insert would break UNIQUE (low_id, high_id) and
    // run() would throw.
    if (a == b || areFriends(a, b)) {
        return;
    }
    // befriend(9, 4) and befriend(4, 9) both give low 4 and high 9.
    const auto [low, high] = std::minmax(a, b);
    db_.prepare("INSERT INTO friendships (low_id, high_id) VALUES (?1, ?2)")
        .bind(1, low)
        .bind(2, high)
        .run();
    // Both users may have asked each other, so requests in either direction go.
    db_.prepare(
           "DELETE FROM friend_requests WHERE (from_id = ?1 AND to_id = ?2) OR "
           "(from_id = ?2 AND to_id = ?1)")
        .bind(1, a)
        .bind(2, b)
        .run();
}

bool SocialState::areFriends(qint64 a, qint64 b) const {
    const auto [low, high] = std::minmax(a, b);
    auto query = db_.prepare("SELECT 1 FROM friendships WHERE low_id = ?1 AND high_id = ?2");
    query.bind(1, low).bind(2, high);
    return query.step();
}

std::vector<qint64> SocialState::friendsOf(qint64 user) const {
    // CASE picks the other side: for user 4 the row (4, 9) gives 9 and the row (2, 4) gives 2.
    auto query = db_.prepare(
        "SELECT CASE WHEN low_id = ?1 THEN high_id ELSE low_id END FROM friendships "
        "WHERE low_id = ?1 OR high_id = ?1 ORDER BY id");
    query.bind(1, user);
    return ids(query);
}

void SocialState::request(qint64 from, qint64 to) {
    if (from == to || areFriends(from, to)) {
        return;
    }
    // A repeated request is ignored and keeps its first place in the order. The opposite direction
    // is a separate row, so two crossing requests both stay open until befriend.
    db_.prepare("INSERT OR IGNORE INTO friend_requests (from_id, to_id) VALUES (?1, ?2)")
        .bind(1, from)
        .bind(2, to)
        .run();
}

std::vector<qint64> SocialState::incomingOf(qint64 user) const {
    auto query = db_.prepare("SELECT from_id FROM friend_requests WHERE to_id = ?1 ORDER BY id");
    query.bind(1, user);
    return ids(query);
}

std::vector<qint64> SocialState::outgoingOf(qint64 user) const {
    auto query = db_.prepare("SELECT to_id FROM friend_requests WHERE from_id = ?1 ORDER BY id");
    query.bind(1, user);
    return ids(query);
}

qint64 SocialState::addPost(qint64 author, const std::optional<QString>& text) {
    db_.prepare("INSERT INTO posts (author_id, text) VALUES (?1, ?2)")
        .bind(1, author)
        .bind(2, text)
        .run();
    // Has to be read before another insert on this connection replaces it.
    return db_.lastInsertId();
}

std::pair<std::vector<qint64>, std::optional<qint64>> SocialState::pageOf(
    const std::function<bool(qint64 author)>& shows, std::optional<qint64> before) const {
    std::vector<qint64> page;
    std::optional<qint64> next;
    auto posts = db_.prepare("SELECT id, author_id FROM posts WHERE id < ?1 ORDER BY id DESC");
    // Without a cursor the largest qint64 stands in, so one SQL text serves the first page and the
    // later ones.
    posts.bind(1, before.value_or(std::numeric_limits<qint64>::max()));
    while (posts.step()) {
        if (!shows(posts.int64(1))) {
            continue;
        }
        // Checked after the filter, so a cursor is given just when one more matching post exists.
        // With matching posts 21 down to 1, the page holds 21 to 2 and the cursor is 2; the next
        // call returns post 1 and no cursor.
        if (static_cast<int>(page.size()) == kFeedPage) {
            next = page.back();
            break;
        }
        page.push_back(posts.int64(0));
    }
    return {page, next};
}

std::pair<std::vector<qint64>, std::optional<qint64>> SocialState::feedPage(
    qint64 viewer, std::optional<qint64> before) const {
    // Loaded once into a set, as the filter runs for each post the pager passes.
    const std::vector<qint64> friends = friendsOf(viewer);
    const std::set<qint64> authors(friends.begin(), friends.end());
    return pageOf([&](qint64 author) { return author == viewer || authors.contains(author); },
                  before);
}

std::pair<std::vector<qint64>, std::optional<qint64>> SocialState::postsOf(
    qint64 author, std::optional<qint64> before) const {
    return pageOf([author](qint64 writer) { return writer == author; }, before);
}

std::vector<qint64> SocialState::seedFriends(qint64 user, int count) {
    const WriteBatch batch(db_);
    std::vector<qint64> ids;
    ids.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The counter moves on before it is used and is padded to four digits: after 6 comes
        // "0007".
        const QString n = QStringLiteral("%1").arg(++seeded_, 4, 10, QLatin1Char('0'));
        const qint64 id = users_.create({QStringLiteral("friend%1@example.com").arg(n),
                                         QStringLiteral("Friend %1").arg(n),
                                         {},
                                         {}});
        befriend(user, id);
        ids.push_back(id);
    }
    return ids;
}

Json SocialState::profileJson(qint64 userId) const {
    const auto user = users_.find(userId);
    Json out{{"id", userId}};
    // An unknown or deleted user yields just these three keys, so readers of the result must cope
    // with a missing email, bio and avatar.
    if (!user || user->deleted) {
        out["displayName"] = nullptr;
        out["online"] = false;
        return out;
    }
    out["email"] = socialTextJson(user->email);
    out["displayName"] = socialTextJson(user->displayName);
    out["bio"] = socialTextJson(user->bio);
    if (user->avatar) {
        out["avatar"] = Json{{"id", user->avatar->id.toStdString()},
                             {"url", user->avatar->url.toStdString()},
                             {"expiresAt", user->avatar->expiresAt.toStdString()}};
    } else {
        out["avatar"] = nullptr;
    }
    // A user who hides their presence reads as offline even while connected.
    out["online"] = user->showPresence && chats_.isOnline(userId);
    return out;
}

Json SocialState::postJson(qint64 postId) const {
    auto query = db_.prepare("SELECT author_id, text FROM posts WHERE id = ?1");
    query.bind(1, postId);
    if (!query.step()) {
        throw std::out_of_range("no post " + std::to_string(postId));
    }
    const qint64 authorId = query.int64(0);
    const Json author = profileJson(authorId);
    // value() with a null default covers the short profile of a deleted author, which has no
    // avatar key.
    return Json{{"id", postId},
                {"author", Json{{"id", authorId},
                                {"displayName", author.value("displayName", Json(nullptr))},
                                {"avatar", author.value("avatar", Json(nullptr))}}},
                {"text", socialTextJson(query.optionalText(1))}};
}

}  // namespace orbelin::devserver
