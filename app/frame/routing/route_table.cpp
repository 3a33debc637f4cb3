/*
 * Builds the app's route tree once and answers path lookups from it. The constructor registers
 * parents before children, because each child needs the pointer its parent's registration
 * returned. From that parent it takes its path prefix and its branch. Lookups compare full paths,
 * and a match then follows the parent pointers up to the root, so the tree's shape comes from
 * those pointers and not from splitting paths.
 */
#include "frame/routing/route_table.h"

namespace orbelin::frame {

namespace {

const QString kId = QStringLiteral("id");

}  // namespace

const RouteTable& RouteTable::app() {
    // Built on the first call and kept until the program ends, so route pointers taken from it
    // stay valid for callers that store them.
    static const RouteTable table;
    return table;
}

// Registers one route and returns it for use as a parent. A child passes a relative segment:
// "room" under "/home/chats" becomes "/home/chats/room". The branch argument counts only without a
// parent; otherwise the parent's branch wins.
const RouteDef* RouteTable::add(QString path, QString screen, PageKind kind, const RouteDef* parent,
                                int branch, QString keyParam) {
    auto def = std::make_unique<RouteDef>();
    def->path = parent ? parent->path + QLatin1Char('/') + path : std::move(path);
    def->screen = std::move(screen);
    def->kind = kind;
    def->branch = parent ? parent->branch : branch;
    def->keyParam = std::move(keyParam);
    def->parent = parent;
    // Each route has its own heap allocation, so pointers already handed out survive when the
    // vector grows.
    routes_.push_back(std::move(def));
    return routes_.back().get();
}

RouteTable::RouteTable() {
    add(QStringLiteral("/splash"), QStringLiteral("SplashScreen"));
    add(QStringLiteral("/restore-failed"), QStringLiteral("RestoreFailedScreen"));
    add(QStringLiteral("/sign-in"), QStringLiteral("SignInScreen"));
    add(QStringLiteral("/sign-up"), QStringLiteral("SignUpScreen"));
    add(QStringLiteral("/reset-password"), QStringLiteral("ResetPasswordScreen"));
    add(QStringLiteral("/verify-email"), QStringLiteral("VerifyEmailScreen"));
    add(QStringLiteral("/linked"), QStringLiteral("LinkedAccountScreen"));
    add(QStringLiteral("/profile/name"), QStringLiteral("ProfileNameScreen"));

    // The profile and post routes exist in three branches, so they open in the tab that asked.
    const auto userAndPost = [this](const RouteDef* section) {
        // The -1 only fills the position before the key parameter; under the feed section this
        // route still gets branch 1.
        add(QStringLiteral("user"), QStringLiteral("UserProfileScreen"), PageKind::page, section,
            -1, kId);
        add(QStringLiteral("post"), QStringLiteral("PostDetailScreen"), PageKind::page, section, -1,
            kId);
    };

    const RouteDef* chats = add(QStringLiteral("/home/chats"), QStringLiteral("ChatsScreen"),
                                PageKind::page, nullptr, 0);
    add(QStringLiteral("room"), QStringLiteral("ChatRoomScreen"), PageKind::page, chats, -1, kId);
    add(QStringLiteral("new-group"), QStringLiteral("NewGroupScreen"), PageKind::adaptiveModal,
        chats);
    add(QStringLiteral("new-channel"), QStringLiteral("NewChannelScreen"), PageKind::adaptiveModal,
        chats);
    add(QStringLiteral("group"), QStringLiteral("GroupInfoScreen"), PageKind::page, chats, -1, kId);
    const RouteDef* find = add(QStringLiteral("find"), QStringLiteral("FindPeopleScreen"),
                               PageKind::adaptiveModal, chats);
    // Shows the same screen as the "user" routes but has no key parameter, and its parent is the
    // find page, giving "/home/chats/find/profile".
    add(QStringLiteral("profile"), QStringLiteral("UserProfileScreen"), PageKind::page, find);
    add(QStringLiteral("contacts"), QStringLiteral("ContactsScreen"), PageKind::page, find);
    userAndPost(chats);

    const RouteDef* feed =
        add(QStringLiteral("/home/feed"), QStringLiteral("FeedScreen"), PageKind::page, nullptr, 1);
    add(QStringLiteral("compose"), QStringLiteral("ComposePostScreen"), PageKind::page, feed);
    userAndPost(feed);

    const RouteDef* calls =
        add(QStringLiteral("/home/calls"), QStringLiteral("CallsTab"), PageKind::page, nullptr, 2);

    const RouteDef* me =
        add(QStringLiteral("/home/me"), QStringLiteral("MeTab"), PageKind::page, nullptr, 3);
    add(QStringLiteral("edit"), QStringLiteral("ProfileEditScreen"), PageKind::page, me);
    add(QStringLiteral("blocked"), QStringLiteral("BlockedPeopleScreen"), PageKind::page, me);
    add(QStringLiteral("friends"), QStringLiteral("FriendsScreen"), PageKind::page, me);
    add(QStringLiteral("requests"), QStringLiteral("FriendRequestsScreen"), PageKind::page, me);
    add(QStringLiteral("saved"), QStringLiteral("SavedPostsScreen"), PageKind::page, me);
    const RouteDef* settings = add(QStringLiteral("settings"), QStringLiteral("SettingsScreen"),
                                   PageKind::page, me, -1, QStringLiteral("section"));
    add(QStringLiteral("backup"), QStringLiteral("ChatBackupScreen"), PageKind::page, settings);
    add(QStringLiteral("link"), QStringLiteral("LinkComputerScreen"), PageKind::page, me);
    userAndPost(me);

    // Without a parent and with the default branch of -1, this is a top-level route despite its
    // "/home/" prefix. The same holds for notifications and its settings child.
    add(QStringLiteral("/home/search"), QStringLiteral("GlobalSearchScreen"),
        PageKind::adaptivePanel);
    const RouteDef* notifications =
        add(QStringLiteral("/home/notifications"), QStringLiteral("NotificationsScreen"),
            PageKind::adaptivePanel);
    add(QStringLiteral("settings"), QStringLiteral("SettingsScreen"), PageKind::page,
        notifications);

    // The indexes must agree with the branch numbers passed to the four root routes above, since
    // branchRoot looks roots up by index alone.
    branchRoots_[0] = chats;
    branchRoots_[1] = feed;
    branchRoots_[2] = calls;
    branchRoots_[3] = me;
}

// Compares the whole path exactly, so a query must be removed beforehand. Returns null for an
// unknown path.
const RouteDef* RouteTable::find(const QString& path) const {
    for (const auto& route : routes_) {
        if (route->path == path) {
            return route.get();
        }
    }
    return nullptr;
}

std::vector<const RouteDef*> RouteTable::match(const QString& path) const {
    std::vector<const RouteDef*> chain;
    // Goes from leaf to root and inserts at the front, so "/home/chats/find/contacts" yields
    // chats, find, contacts. An unknown path skips the loop and leaves the chain empty.
    for (const RouteDef* route = find(path); route; route = route->parent) {
        chain.insert(chain.begin(), route);
    }
    return chain;
}

const RouteDef& RouteTable::branchRoot(int branch) const {
    return *branchRoots_[branch];
}

}  // namespace orbelin::frame
