#pragma once

#include <QtCore/QString>

#include <exception>
#include <optional>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::chats {

// The global search's and the new conversation sheet's texts in the active language.
struct SearchTexts {
    explicit SearchTexts(const core::AppLocalizations& texts) : texts_(texts) {}

    // Global search.
    QString searchTitle() const;         // "Search"
    QString closeSearch() const;         // "Close search"
    QString searchHint() const;          // "Search people, chats and posts"
    QString searchPrompt() const;        // "Search for people, conversations and posts"
    QString nothingMatched() const;      // "Nothing matched your search"
    QString somethingWentWrong() const;  // "Something went wrong. Please try again."
    QString peopleHeader() const;
    QString conversationsHeader() const;
    QString postsHeader() const;

    // New conversation sheet.
    QString newChatTooltip() const;  // "New chat"
    QString newConversationTitle() const;
    QString newConversationCaption() const;
    QString createGroup() const;
    QString newChannel() const;
    QString findPeople() const;
    QString friendsHeader() const;
    QString noFriendsYet() const;
    // The friends list's failure: errorText, else the generic sentence.
    QString friendsFailure(const std::exception_ptr& error) const;
    // A direct chat that did not open: the deleted-account sentence for USER_NOT_FOUND,
    // else errorText; none for a cancelled request.
    std::optional<QString> openChatFailure(const std::exception_ptr& error) const;

private:
    QString pick(const char16_t* english, const char16_t* mongolian) const;

    const core::AppLocalizations& texts_;
};

}  // namespace orbelin::chats
