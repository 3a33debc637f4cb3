#pragma once

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orbelin::devserver {

class ChatState;
class Database;
class UserStore;

using Json = nlohmann::ordered_json;

// Friendships, open friend requests and feed posts, in the server's database.
class SocialState {
public:
    static constexpr int kFeedPage = 20;

    SocialState(Database& db, UserStore& users, const ChatState& chats);

    // Friends in the order they became friends; both sides see each other.
    void befriend(qint64 a, qint64 b);
    std::vector<qint64> friendsOf(qint64 user) const;
    bool areFriends(qint64 a, qint64 b) const;

    void request(qint64 from, qint64 to);
    std::vector<qint64> incomingOf(qint64 user) const;
    std::vector<qint64> outgoingOf(qint64 user) const;

    qint64 addPost(qint64 author, const std::optional<QString>& text);
    // The viewer's and their friends' posts, newest first, older than `before` when given.
    std::pair<std::vector<qint64>, std::optional<qint64>> feedPage(
        qint64 viewer, std::optional<qint64> before) const;
    std::pair<std::vector<qint64>, std::optional<qint64>> postsOf(
        qint64 author, std::optional<qint64> before) const;

    // `count` new friends of `user` named "Friend 0001"…, e-mail friend0001@<domain>.
    std::vector<qint64> seedFriends(qint64 user, int count);

    Json profileJson(qint64 userId) const;
    Json postJson(qint64 postId) const;

private:
    // Newest first, older than `before` when given, of the authors `shows` accepts.
    std::pair<std::vector<qint64>, std::optional<qint64>> pageOf(
        const std::function<bool(qint64 author)>& shows, std::optional<qint64> before) const;

    Database& db_;
    UserStore& users_;
    const ChatState& chats_;
    int seeded_ = 0;
};

}  // namespace orbelin::devserver
