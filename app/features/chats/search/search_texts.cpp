/*
 * Supplies the wording of the global search and the new conversation sheet, in English or
 * Mongolian. The fixed texts go through pick, which leaves the choice of language to
 * core::pickText. The two failure methods turn a caught exception into a sentence through
 * core::errorText. The localizations are held by reference, so a SearchTexts must not outlive
 * them.
 */
#include "features/chats/search/search_texts.h"

#include "core/api/api_error.h"
#include "core/api/error_text.h"
#include "core/l10n/app_localizations.h"

namespace orbelin::chats {

// No length is passed to fromUtf16, so both arguments must end with a zero, as the u"" literals
// do.
QString SearchTexts::pick(const char16_t* english, const char16_t* mongolian) const {
    return core::pickText(texts_, QString::fromUtf16(english), QString::fromUtf16(mongolian));
}

QString SearchTexts::searchTitle() const {
    return pick(u"Search", u"Хайх");
}
QString SearchTexts::closeSearch() const {
    return pick(u"Close search", u"Хайхыг хаах");
}
QString SearchTexts::searchHint() const {
    return pick(u"Search people, chats and posts", u"Хүмүүс, чат, пост хайх");
}
QString SearchTexts::searchPrompt() const {
    return pick(u"Search for people, conversations and posts", u"Хүмүүс, чат, пост хайх");
}
QString SearchTexts::nothingMatched() const {
    return pick(u"Nothing matched your search", u"Хайлтад тохирсон зүйл олдсонгүй");
}
QString SearchTexts::somethingWentWrong() const {
    return pick(u"Something went wrong. Please try again.", u"Алдаа гарлаа. Дахин оролдоно уу");
}
QString SearchTexts::peopleHeader() const {
    return pick(u"People", u"Хүмүүс");
}
QString SearchTexts::conversationsHeader() const {
    return pick(u"Conversations", u"Чатууд");
}
QString SearchTexts::postsHeader() const {
    return pick(u"Posts", u"Постууд");
}

QString SearchTexts::newChatTooltip() const {
    return pick(u"New chat", u"Шинэ чат");
}
QString SearchTexts::newConversationTitle() const {
    return pick(u"New conversation", u"Шинэ яриа");
}
QString SearchTexts::newConversationCaption() const {
    return pick(u"Choose a friend to message.", u"Мессеж бичих найзаа сонгоно уу.");
}
QString SearchTexts::createGroup() const {
    return pick(u"Create group", u"Групп үүсгэх");
}
QString SearchTexts::newChannel() const {
    return pick(u"New channel", u"Шинэ суваг");
}
QString SearchTexts::findPeople() const {
    return pick(u"Find people", u"Хүн хайх");
}
QString SearchTexts::friendsHeader() const {
    return pick(u"Friends", u"Найзууд");
}
QString SearchTexts::noFriendsYet() const {
    return pick(u"No friends yet", u"Найз алга байна");
}

// The generic sentence replaces a missing errorText, so the caller has something to show in each
// case.
QString SearchTexts::friendsFailure(const std::exception_ptr& error) const {
    return core::errorText(texts_, error).value_or(somethingWentWrong());
}

// Rethrowing is the way to look inside an exception_ptr; `error` must not be null, as rethrowing a
// null one is undefined. An ApiError with another code leaves its handler without returning, and
// the catch-all swallows other types, so both reach errorText below. The result may be empty,
// unlike that of friendsFailure.
std::optional<QString> SearchTexts::openChatFailure(const std::exception_ptr& error) const {
    try {
        std::rethrow_exception(error);
    } catch (const core::ApiError& apiError) {
        if (apiError.code() == QStringLiteral("USER_NOT_FOUND")) {
            return pick(u"This person deleted their account", u"Энэ хэрэглэгч бүртгэлээ устгасан");
        }
    } catch (...) {
    }
    return core::errorText(texts_, error);
}

}  // namespace orbelin::chats
