/*
 * Searches friends, rooms and posts for a piece of text without regard to case, and decides which
 * view the outcome calls for. Searching and preparing share foldAndMatch: globalSearch passes it a
 * result object, prepareGlobalSearch passes null and only warms the folds. Results are pointers
 * into the source lists, so they are good only while those lists stay unchanged.
 */
#include "features/chats/search/global_search.h"

namespace orbelin::chats {

// Growing fills the gap with unmade entries: index 5 on 3 entries makes 6, and 3 and 4 are folded
// when their turn comes. The returned reference lasts until this object grows or is resized, so
// callers hold references from separate FoldedTexts side by side.
const QString& FoldedTexts::fold(size_t index, const std::optional<QString>& text) {
    if (index >= entries_.size()) {
        entries_.resize(index + 1);
    }
    Entry& entry = entries_[index];
    if (!entry.made || entry.text != text) {
        entry.text = text;
        entry.folded = text ? text->toLower() : QString();
        entry.made = true;
    }
    return entry.folded;
}

QString globalSearchQuery(const QString& typed) {
    return typed.trimmed();
}

namespace {

// Folds the texts of every source; with results, keeps the items holding `q` in them.
void foldAndMatch(const QString& q, const GlobalSearchSources& sources, GlobalSearchFolds& folds,
                  GlobalSearchResults* results) {
    // A null list is skipped together with its resize, so its folds survive a reload and unchanged
    // texts need no new folding.
    if (sources.friends) {
        const std::vector<social::UserProfile>& friends = *sources.friends;
        for (size_t i = 0; i < friends.size(); ++i) {
            const QString& name = folds.names.fold(i, friends[i].displayName);
            const QString& email = folds.emails.fold(i, friends[i].email);
            if (results && (name.contains(q) || email.contains(q))) {
                results->people.push_back(&friends[i]);
            }
        }
        folds.names.resize(friends.size());
        folds.emails.resize(friends.size());
    }
    // Rooms need one of the two title functions; the folded one wins, as it may come from a cache.
    if (sources.rooms && (sources.foldedRoomTitle || sources.roomTitle)) {
        for (const ChatRoom& room : *sources.rooms) {
            const QString folded = sources.foldedRoomTitle ? sources.foldedRoomTitle(room)
                                                           : sources.roomTitle(room).toLower();
            if (results && folded.contains(q)) {
                results->rooms.push_back(&room);
            }
        }
    }
    if (sources.posts) {
        const std::vector<feed::Post>& posts = *sources.posts;
        for (size_t i = 0; i < posts.size(); ++i) {
            // The author's name needs no trimming: a trimmed query only ever matches inside
            // the trimmed name.
            const QString& text = folds.postTexts.fold(i, posts[i].text);
            const QString& author = folds.postAuthors.fold(i, posts[i].author.displayName);
            if (results && (text.contains(q) || author.contains(q))) {
                results->posts.push_back(&posts[i]);
            }
        }
        folds.postTexts.resize(posts.size());
        folds.postAuthors.resize(posts.size());
    }
}

}  // namespace

GlobalSearchResults globalSearch(const QString& query, const GlobalSearchSources& sources) {
    GlobalSearchResults results;
    // The sources are compared lower-cased, so the query must be too: "AN" becomes "an" and is
    // found in "anna". An empty query stops here, because contains() is true for an empty string
    // and would match everything.
    const QString q = query.toLower();
    if (q.isEmpty()) {
        return results;
    }
    GlobalSearchFolds scratch;
    foldAndMatch(q, sources, sources.folds ? *sources.folds : scratch, &results);
    return results;
}

void prepareGlobalSearch(const GlobalSearchSources& sources) {
    if (sources.folds) {
        foldAndMatch(QString(), sources, *sources.folds, nullptr);
    }
}

// The order of the tests matters. Matches win over loading, so friends found while the feed still
// loads are shown at once. Loading wins over failure, so one failed list is reported only after
// the other has finished.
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
