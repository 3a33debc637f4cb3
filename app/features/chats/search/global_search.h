#pragma once

#include "features/chats/data/records/chat_room.h"
#include "features/feed/post.h"
#include "features/social/user_profile.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

namespace orbelin::chats {

// Lower-cased copies of texts, kept in their list's order: a text is folded again only when
// it changed, so a keystroke compares texts instead of folding them.
class FoldedTexts {
public:
    const QString& fold(size_t index, const std::optional<QString>& text);
    // Forgets entries past the list's end.
    void resize(size_t size) { entries_.resize(size); }

private:
    struct Entry {
        std::optional<QString> text;
        QString folded;
        bool made = false;
    };
    std::vector<Entry> entries_;
};

// What the search keeps between keystrokes: the folded names and e-mails of the friends and
// the folded texts and author names of the posts.
struct GlobalSearchFolds {
    FoldedTexts names;
    FoldedTexts emails;
    FoldedTexts postTexts;
    FoldedTexts postAuthors;
};

// What the global search filters: only what the app already holds.
struct GlobalSearchSources {
    // The loaded friends; nullptr while loading or failed.
    const std::vector<social::UserProfile>* friends = nullptr;
    bool friendsLoading = false;
    bool friendsFailed = false;
    // The engine's rooms (archived ones too); nullptr without an engine.
    const std::vector<ChatRoom>* rooms = nullptr;
    // The home feed's loaded posts; nullptr while not loaded.
    const std::vector<feed::Post>* posts = nullptr;
    bool feedLoading = false;
    bool feedFailed = false;
    // The title a room is found by and shown with.
    std::function<QString(const ChatRoom&)> roomTitle;
    // The same lower-cased, where the caller keeps it (per room revision and language);
    // without it the title is folded on each search.
    std::function<QString(const ChatRoom&)> foldedRoomTitle;
    // Where folded texts are kept between searches; without it they are folded each time.
    GlobalSearchFolds* folds = nullptr;
};

// Every match, each list in its source's order; the screen shows the first few.
struct GlobalSearchResults {
    static constexpr int kPeopleShown = 6;
    static constexpr int kChatsShown = 8;
    static constexpr int kPostsShown = 8;

    std::vector<const social::UserProfile*> people;
    std::vector<const ChatRoom*> rooms;
    std::vector<const feed::Post*> posts;

    bool isEmpty() const { return people.empty() && rooms.empty() && posts.empty(); }
};

// What the content area shows.
enum class GlobalSearchView { prompt, loading, failed, empty, results };

// The query is the typed text without surrounding white space; matching ignores case.
QString globalSearchQuery(const QString& typed);
GlobalSearchResults globalSearch(const QString& query, const GlobalSearchSources& sources);
// Folds every text the search compares into the sources' folds (and asks for every room's
// folded title), so the keystrokes that follow only compare: for when the lists change
// while nothing is typed.
void prepareGlobalSearch(const GlobalSearchSources& sources);
GlobalSearchView globalSearchView(const QString& query, const GlobalSearchSources& sources,
                                  const GlobalSearchResults& results);

}  // namespace orbelin::chats
