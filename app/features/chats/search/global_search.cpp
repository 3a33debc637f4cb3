#include "features/chats/search/global_search.h"

namespace orbelin::chats {

namespace {

bool containsFolded(const std::optional<QString>& text, const QString& q) {
    return text && text->toLower().contains(q);
}

}  // namespace

QString globalSearchQuery(const QString& typed) {
    return typed.trimmed();
}

GlobalSearchResults globalSearch(const QString& query, const GlobalSearchSources& sources) {
    GlobalSearchResults results;
    const QString q = query.toLower();
    if (q.isEmpty()) {
        return results;
    }
    if (sources.friends) {
        for (const social::UserProfile& friendProfile : *sources.friends) {
            if (containsFolded(friendProfile.displayName, q) ||
                containsFolded(friendProfile.email, q)) {
                results.people.push_back(&friendProfile);
            }
        }
    }
    if (sources.rooms && sources.roomTitle) {
        for (const ChatRoom& room : *sources.rooms) {
            if (sources.roomTitle(room).toLower().contains(q)) {
                results.rooms.push_back(&room);
            }
        }
    }
    if (sources.posts) {
        for (const feed::Post& post : *sources.posts) {
            if (containsFolded(post.text, q) ||
                feed::postAuthorName(post.author).toLower().contains(q)) {
                results.posts.push_back(&post);
            }
        }
    }
    return results;
}

GlobalSearchView globalSearchView(const QString& query, const GlobalSearchSources& sources,
                                  const GlobalSearchResults& results) {
    if (query.isEmpty()) {
        return GlobalSearchView::prompt;
    }
    if (!results.isEmpty()) {
        return GlobalSearchView::results;
    }
    if (sources.friendsLoading || sources.feedLoading) {
        return GlobalSearchView::loading;
    }
    // A failed feed is a failure too: a spinner would never end, while the retry reloads
    // both lists.
    if (sources.friendsFailed || sources.feedFailed) {
        return GlobalSearchView::failed;
    }
    return GlobalSearchView::empty;
}

}  // namespace orbelin::chats
