/*
 * Supplies the routing layer's visible and spoken texts in English and Mongolian. Screen titles
 * come from a table keyed by the screen names the route table uses, while the error page and the
 * dialog barrier have fixed pairs of their own. In each case both languages go to pickText
 * together with the caller's localizations, which settle the choice.
 */
#include "frame/routing/screen_titles.h"

#include "core/l10n/app_localizations.h"

#include <QtCore/QHash>

namespace orbelin::frame {

namespace {

// Points at string literals, which live as long as the program, so nothing is freed. Both must be
// null-terminated, because the conversion to QString reads up to the terminator.
struct Title {
    const char16_t* english;
    const char16_t* mongolian;
};

// Filled on the first call and shared afterwards. Keys must equal the screen names in the route
// table letter for letter; a screen without an entry gets an empty title. Titles are not unique:
// ChatsScreen and ChatRoomScreen differ in English but share one Mongolian word, so a title can't
// identify a screen.
const QHash<QString, Title>& titles() {
    static const QHash<QString, Title> table{
        {QStringLiteral("SplashScreen"), {u"Orbelin", u"Orbelin"}},
        {QStringLiteral("RestoreFailedScreen"),
         {u"Couldn't restore the session", u"Сессийг сэргээж чадсангүй"}},
        {QStringLiteral("SignInScreen"), {u"Sign in", u"Нэвтрэх"}},
        {QStringLiteral("SignUpScreen"), {u"Sign up", u"Бүртгүүлэх"}},
        {QStringLiteral("ResetPasswordScreen"), {u"Reset password", u"Нууц үг сэргээх"}},
        {QStringLiteral("VerifyEmailScreen"), {u"Verify your e-mail", u"Имэйлээ баталгаажуулах"}},
        {QStringLiteral("LinkedAccountScreen"),
         {u"Confirm this computer", u"Энэ компьютерийг баталгаажуулах"}},
        {QStringLiteral("ProfileNameScreen"), {u"Your name", u"Таны нэр"}},
        {QStringLiteral("ChatsScreen"), {u"Chats", u"Чат"}},
        {QStringLiteral("ChatRoomScreen"), {u"Chat", u"Чат"}},
        {QStringLiteral("NewGroupScreen"), {u"New group", u"Шинэ групп"}},
        {QStringLiteral("NewChannelScreen"), {u"New channel", u"Шинэ суваг"}},
        {QStringLiteral("GroupInfoScreen"), {u"Group info", u"Группийн мэдээлэл"}},
        {QStringLiteral("FindPeopleScreen"), {u"Find people", u"Хүн хайх"}},
        {QStringLiteral("ContactsScreen"), {u"Contacts", u"Харилцагчид"}},
        {QStringLiteral("UserProfileScreen"), {u"Profile", u"Профайл"}},
        {QStringLiteral("PostDetailScreen"), {u"Post", u"Нийтлэл"}},
        {QStringLiteral("FeedScreen"), {u"Feed", u"Мэдээ"}},
        {QStringLiteral("ComposePostScreen"), {u"New post", u"Шинэ нийтлэл"}},
        {QStringLiteral("CallsTab"), {u"Calls", u"Дуудлага"}},
        {QStringLiteral("MeTab"), {u"Me", u"Би"}},
        {QStringLiteral("ProfileEditScreen"), {u"Edit profile", u"Профайл засах"}},
        {QStringLiteral("BlockedPeopleScreen"), {u"Blocked people", u"Хориглосон хүмүүс"}},
        {QStringLiteral("FriendsScreen"), {u"Friends", u"Найзууд"}},
        {QStringLiteral("FriendRequestsScreen"), {u"Friend requests", u"Найзын хүсэлтүүд"}},
        {QStringLiteral("SavedPostsScreen"), {u"Saved posts", u"Хадгалсан нийтлэлүүд"}},
        {QStringLiteral("SettingsScreen"), {u"Settings", u"Тохиргоо"}},
        {QStringLiteral("ChatBackupScreen"), {u"Chat backup", u"Чатын нөөцлөл"}},
        {QStringLiteral("LinkComputerScreen"), {u"Link a computer", u"Компьютер холбох"}},
        {QStringLiteral("GlobalSearchScreen"), {u"Search", u"Хайх"}},
        {QStringLiteral("NotificationsScreen"), {u"Notifications", u"Мэдэгдэл"}},
    };
    return table;
}

}  // namespace

QString screenTitle(const QString& screen, const core::AppLocalizations& texts) {
    // Looks up without inserting, so an unknown name leaves the shared table as it was.
    const auto found = titles().constFind(screen);
    if (found == titles().constEnd()) {
        return {};
    }
    // English goes first, then Mongolian. Both are QStrings, so the compiler would not notice a
    // swap.
    return core::pickText(texts, QString::fromUtf16(found->english),
                          QString::fromUtf16(found->mongolian));
}

// Belongs to no screen, so it has no table entry and can't come back empty through a failed
// lookup.
QString pageNotFoundText(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Page not found"),
                          QStringLiteral("Хуудас олдсонгүй"));
}

QString homeButtonText(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Home"), QStringLiteral("Нүүр"));
}

// DialogLayer sets this as its accessible name when it is constructed.
QString dismissBarrierText(const core::AppLocalizations& texts) {
    return core::pickText(texts, QStringLiteral("Dismiss"), QStringLiteral("Хаах"));
}

}  // namespace orbelin::frame
