#include "devserver/social/social_state.h"

#include "devserver/chat/chat_state.h"
#include "devserver/state/users.h"

#include <algorithm>

namespace orbelin::devserver {

namespace {

Json socialTextJson(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

}  // namespace

void SocialState::befriend(qint64 a, qint64 b) {
    if (a == b || areFriends(a, b)) {
        return;
    }
    friendships_.emplace_back(a, b);
    friendSet_.insert(std::minmax(a, b));
    std::erase_if(requests_, [&](const auto& r) {
        return std::minmax(r.first, r.second) == std::minmax(a, b);
    });
}

bool SocialState::areFriends(qint64 a, qint64 b) const {
    return friendSet_.contains(std::minmax(a, b));
}

std::vector<qint64> SocialState::friendsOf(qint64 user) const {
    std::vector<qint64> out;
    for (const auto& [a, b] : friendships_) {
        if (a == user || b == user) {
            out.push_back(a == user ? b : a);
        }
    }
    return out;
}

void SocialState::request(qint64 from, qint64 to) {
    if (from == to || areFriends(from, to) ||
        std::find(requests_.begin(), requests_.end(), std::pair{from, to}) != requests_.end()) {
        return;
    }
    requests_.emplace_back(from, to);
}

std::vector<qint64> SocialState::incomingOf(qint64 user) const {
    std::vector<qint64> out;
    for (const auto& [from, to] : requests_) {
        if (to == user) {
            out.push_back(from);
        }
    }
    return out;
}

std::vector<qint64> SocialState::outgoingOf(qint64 user) const {
    std::vector<qint64> out;
    for (const auto& [from, to] : requests_) {
        if (from == user) {
            out.push_back(to);
        }
    }
    return out;
}

qint64 SocialState::addPost(qint64 author, const std::optional<QString>& text) {
    const qint64 id = nextPostId_++;
    posts_[id] = PostRecord{id, author, text};
    return id;
}

std::pair<std::vector<qint64>, std::optional<qint64>> SocialState::pageOf(
    const std::function<bool(qint64 author)>& shows, std::optional<qint64> before) const {
    std::vector<qint64> page;
    std::optional<qint64> next;
    for (auto it = posts_.rbegin(); it != posts_.rend(); ++it) {
        const PostRecord& post = it->second;
        if ((before && post.id >= *before) || !shows(post.author)) {
            continue;
        }
        if (static_cast<int>(page.size()) == kFeedPage) {
            next = page.back();
            break;
        }
        page.push_back(post.id);
    }
    return {page, next};
}

std::pair<std::vector<qint64>, std::optional<qint64>> SocialState::feedPage(
    qint64 viewer, std::optional<qint64> before) const {
    return pageOf([&](qint64 author) { return author == viewer || areFriends(author, viewer); },
                  before);
}

std::pair<std::vector<qint64>, std::optional<qint64>> SocialState::postsOf(
    qint64 author, std::optional<qint64> before) const {
    return pageOf([author](qint64 writer) { return writer == author; }, before);
}

std::vector<qint64> SocialState::seedFriends(qint64 user, int count) {
    std::vector<qint64> ids;
    ids.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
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
    out["online"] = user->showPresence && chats_.isOnline(userId);
    return out;
}

Json SocialState::postJson(qint64 postId) const {
    const PostRecord& post = posts_.at(postId);
    const Json author = profileJson(post.author);
    return Json{{"id", post.id},
                {"author", Json{{"id", post.author},
                                {"displayName", author.value("displayName", Json(nullptr))},
                                {"avatar", author.value("avatar", Json(nullptr))}}},
                {"text", socialTextJson(post.text)}};
}

}  // namespace orbelin::devserver
