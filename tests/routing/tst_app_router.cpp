// The route table, the sign-in guard and the router's stacks, without widgets.
#include "frame/routing/app_router.h"
#include "frame/routing/auth_redirect.h"
#include "ui/navigation/route_args.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::core;
using namespace orbelin::frame;
using namespace orbelin::ui;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

auth::AuthState signedIn(bool linkUnconfirmed = false) {
    auth::Account account;
    account.id = 7;
    account.displayName = QStringLiteral("Saraa");
    return auth::AuthSignedIn{account, linkUnconfirmed};
}

struct NamedState {
    const char* name;
    auth::AuthState state;
};

std::vector<NamedState> everyState() {
    return {
        {"loading", auth::AuthLoading{}},
        {"restoreFailed",
         auth::AuthRestoreFailed{auth::AuthFailure(auth::AuthFailureCode::invalidCredentials)}},
        {"signedOut", auth::AuthSignedOut{}},
        {"signedOutClosed", auth::AuthSignedOut{AccountClosed::banned}},
        {"needsVerification", auth::AuthNeedsVerification{QStringLiteral("a@b.mn"), true}},
        {"needsName", auth::AuthNeedsName{}},
        {"needsNameLinked", auth::AuthNeedsName{true}},
        {"signedIn", signedIn()},
        {"signedInLinkUnconfirmed", signedIn(true)},
    };
}

// Where each state must send a matched location, written from the rules as a user sees
// them (not from the guard's code).
QString expectedTarget(const QString& state, const QString& at) {
    static const QStringList signInPages{QStringLiteral("/sign-in"), QStringLiteral("/sign-up"),
                                         QStringLiteral("/reset-password")};
    if (state == QLatin1String("loading")) {
        return QStringLiteral("/splash");
    }
    if (state == QLatin1String("restoreFailed")) {
        return QStringLiteral("/restore-failed");
    }
    if (state.startsWith(QLatin1String("signedOut"))) {
        return signInPages.contains(at) ? at : QStringLiteral("/sign-in");
    }
    if (state == QLatin1String("needsVerification")) {
        return QStringLiteral("/verify-email");
    }
    if (state.startsWith(QLatin1String("needsName"))) {
        return QStringLiteral("/profile/name");
    }
    if (state == QLatin1String("signedInLinkUnconfirmed")) {
        return QStringLiteral("/linked");
    }
    return at.startsWith(QLatin1String("/home/")) ? at : QStringLiteral("/home/chats");
}

// A router whose guard reads a state the test changes.
struct Harness {
    auth::AuthState state = auth::AuthLoading{};
    int guardRuns = 0;
    AppRouter router{RouteTable::app(),
                     [this](const QString& matched) {
                         ++guardRuns;
                         return redirectForAuthState(state, matched);
                     },
                     QStringLiteral("/splash")};

    void set(auth::AuthState next) {
        state = std::move(next);
        router.refresh();
    }
};

}  // namespace

class AppRouterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guardTable_data();
    void guardTable();
    void guardTableSettlesInOneStep();

    void userRouteArgsTable_data();
    void userRouteArgsTable();
    void idArguments_data();
    void idArguments();
    void settingsSection();

    void startsAtSplashAndFollowsTheState();
    void queryDoesNotChangeTheMatch();
    void linkUnconfirmedHoldsEveryNavigation();
    void redirectLimit_data();
    void redirectLimit();
    void unknownLocationShowsTheErrorPage();
    void nestedRoutesStackTheirParents();
    void branchStacksSurviveTabSwitches();
    void reselectingTheTabResetsItsBranch();
    void backGestureLeavesOtherBranchesForChats();
    void pagesOverTheShellPopBackToIt();
    void pageKeysFollowTheKeyedArgument();
    void signingOutDropsTheBranches();
};

void AppRouterTest::guardTable_data() {
    QTest::addColumn<int>("stateIndex");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("expected");
    QStringList locations{QStringLiteral("/"), QStringLiteral("/nowhere"), QStringLiteral("/home"),
                          QStringLiteral("/homework")};
    for (const auto& route : RouteTable::app().routes()) {
        locations.append(route->path);
    }
    const auto states = everyState();
    for (int s = 0; s < static_cast<int>(states.size()); ++s) {
        for (const QString& location : locations) {
            const QString name = QString::fromLatin1(states[s].name);
            QTest::addRow("%s %s", states[s].name, qPrintable(location))
                << s << location << expectedTarget(name, location);
        }
    }
}

void AppRouterTest::guardTable() {
    QFETCH(int, stateIndex);
    QFETCH(QString, location);
    QFETCH(QString, expected);
    const auth::AuthState state = everyState().at(stateIndex).state;
    const std::optional<QString> redirect = redirectForAuthState(state, location);
    // "No redirect" is the answer exactly when the target is the location itself.
    if (expected == location) {
        QVERIFY2(!redirect, qPrintable(redirect.value_or(QString())));
    } else {
        QCOMPARE(redirect, std::optional<QString>(expected));
    }
}

void AppRouterTest::guardTableSettlesInOneStep() {
    for (const NamedState& named : everyState()) {
        for (const auto& route : RouteTable::app().routes()) {
            const auto first = redirectForAuthState(named.state, route->path);
            if (first) {
                QVERIFY2(!redirectForAuthState(named.state, *first),
                         qPrintable(QStringLiteral("%1 from %2")
                                        .arg(QString::fromLatin1(named.name), route->path)));
            }
        }
    }
}

void AppRouterTest::userRouteArgsTable_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QVariant>("userId");
    QTest::addColumn<QVariant>("chatRoomId");
    QTest::addColumn<int>("tab");  // -1: none
    const QVariant none;
    QTest::newRow("all") << QStringLiteral("/home/chats/user?id=5&chatRoomId=9&tab=media")
                         << QVariant(5LL) << QVariant(9LL) << int(ProfileTab::media);
    QTest::newRow("nothing") << QStringLiteral("/home/feed/user") << none << none << -1;
    QTest::newRow("not integers") << QStringLiteral("/home/me/user?id=abc&chatRoomId=1.5&tab=x")
                                  << none << none << -1;
    QTest::newRow("empty id") << QStringLiteral("/home/me/user?id=&tab=about") << none << none
                              << int(ProfileTab::about);
    QTest::newRow("tab names are exact")
        << QStringLiteral("/home/me/user?id=1&tab=Posts") << QVariant(1LL) << none << -1;
    QTest::newRow("posts") << QStringLiteral("/home/me/user?tab=posts&id=-3") << QVariant(-3LL)
                           << none << int(ProfileTab::posts);
    QTest::newRow("id with spaces")
        << QStringLiteral("/home/me/user?id=%201") << none << none << -1;
}

void AppRouterTest::userRouteArgsTable() {
    QFETCH(QString, location);
    QFETCH(QVariant, userId);
    QFETCH(QVariant, chatRoomId);
    QFETCH(int, tab);
    const UserRouteArgs args = userRouteArgs(parseLocation(location), {});
    QCOMPARE(args.userId ? QVariant(*args.userId) : QVariant(), userId);
    QCOMPARE(args.chatRoomId ? QVariant(*args.chatRoomId) : QVariant(), chatRoomId);
    QCOMPARE(args.tab ? int(*args.tab) : -1, tab);
}

void AppRouterTest::idArguments_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<qint64>("id");
    QTest::newRow("room 12") << QStringLiteral("/home/chats/room?id=12") << qint64(12);
    QTest::newRow("room abc") << QStringLiteral("/home/chats/room?id=abc") << qint64(0);
    QTest::newRow("room missing") << QStringLiteral("/home/chats/room") << qint64(0);
    QTest::newRow("hex") << QStringLiteral("/home/chats/group?id=0x1f") << qint64(0);
    QTest::newRow("too large") << QStringLiteral("/home/feed/post?id=99999999999999999999")
                               << qint64(0);
    QTest::newRow("64-bit") << QStringLiteral("/home/feed/post?id=9007199254740993")
                            << qint64(9007199254740993LL);
}

void AppRouterTest::idArguments() {
    QFETCH(QString, location);
    QFETCH(qint64, id);
    QCOMPARE(idOrZero(parseLocation(location)), id);
}

void AppRouterTest::settingsSection() {
    QCOMPARE(settingsSectionOf(QStringLiteral("/home/me/settings"),
                               parseLocation(QStringLiteral("/home/me/settings?section=devices"))),
             std::optional<QString>(QStringLiteral("devices")));
    QCOMPARE(settingsSectionOf(QStringLiteral("/home/me/settings"),
                               parseLocation(QStringLiteral("/home/me/settings"))),
             std::nullopt);
    QCOMPARE(settingsSectionOf(QStringLiteral("/home/notifications/settings"),
                               parseLocation(QStringLiteral("/home/notifications/settings"))),
             std::optional<QString>(QStringLiteral("notifications")));
    // A user whose thing this is can extra-object anything: only a matching type counts.
    UserRouteArgs args = userRouteArgs(parseLocation(QStringLiteral("/home/me/user?id=1")),
                                       std::any(QStringLiteral("not a profile")));
    QVERIFY(!args.profileAs<int>());
    QCOMPARE(args.profileAs<QString>(), std::optional<QString>(QStringLiteral("not a profile")));
}

void AppRouterTest::startsAtSplashAndFollowsTheState() {
    Harness h;
    QCOMPARE(h.router.location(), QStringLiteral("/splash"));
    h.set(auth::AuthRestoreFailed{auth::AuthFailure(auth::AuthFailureCode::network)});
    QCOMPARE(h.router.location(), QStringLiteral("/restore-failed"));
    h.set(auth::AuthSignedOut{});
    QCOMPARE(h.router.location(), QStringLiteral("/sign-in"));
    h.router.go(QStringLiteral("/sign-up"));
    QCOMPARE(h.router.location(), QStringLiteral("/sign-up"));
    h.router.go(QStringLiteral("/home/search"));
    QCOMPARE(h.router.location(), QStringLiteral("/sign-in"));
    h.set(signedIn());
    QCOMPARE(h.router.location(), QStringLiteral("/home/chats"));
    QVERIFY(h.router.showsShell());
    h.set(auth::AuthNeedsName{});
    QCOMPARE(h.router.location(), QStringLiteral("/profile/name"));
    // An unchanged state moves nothing.
    const int runs = h.guardRuns;
    QSignalSpy changed(&h.router, &AppRouter::changed);
    h.router.refresh();
    QCOMPARE(h.guardRuns, runs + 1);
    QCOMPARE(changed.count(), 0);
}

void AppRouterTest::queryDoesNotChangeTheMatch() {
    Harness h;
    h.set(auth::AuthSignedOut{});
    h.router.go(QStringLiteral("/reset-password?x=1"));
    QCOMPARE(h.router.location(), QStringLiteral("/reset-password?x=1"));
    QCOMPARE(h.router.top().matchedLocation(), QStringLiteral("/reset-password"));
    QCOMPARE(h.router.top().parsed.param(QStringLiteral("x")), QStringLiteral("1"));
}

void AppRouterTest::linkUnconfirmedHoldsEveryNavigation() {
    Harness h;
    h.set(signedIn(true));
    QCOMPARE(h.router.location(), QStringLiteral("/linked"));
    h.router.go(QStringLiteral("/home/chats"));
    QCOMPARE(h.router.location(), QStringLiteral("/linked"));
    h.router.push(QStringLiteral("/home/me/settings?section=devices"));
    QCOMPARE(h.router.location(), QStringLiteral("/linked"));
    h.set(signedIn(false));
    QCOMPARE(h.router.location(), QStringLiteral("/home/chats"));
}

void AppRouterTest::redirectLimit_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("lands");
    QTest::newRow("five redirects land") << 5 << true;
    QTest::newRow("six are an error") << 6 << false;
}

void AppRouterTest::redirectLimit() {
    QFETCH(int, hops);
    QFETCH(bool, lands);
    // /hop/N sends on to /hop/N+1 until /hop/<hops> sends to the chats tab.
    AppRouter router(
        RouteTable::app(),
        [hops](const QString& matched) -> std::optional<QString> {
            if (!matched.startsWith(QLatin1String("/hop/"))) {
                return std::nullopt;
            }
            const int n = matched.mid(5).toInt();
            return n >= hops ? QStringLiteral("/home/chats") : QStringLiteral("/hop/%1").arg(n + 1);
        },
        QStringLiteral("/hop/1"));
    if (lands) {
        QCOMPARE(router.location(), QStringLiteral("/home/chats"));
    } else {
        QCOMPARE(router.rootStack().size(), std::size_t(1));
        QCOMPARE(router.top().kind, PageEntry::Kind::error);
        QVERIFY(router.top().error.contains(QLatin1String("redirect")));
    }
}

void AppRouterTest::unknownLocationShowsTheErrorPage() {
    Harness h;
    h.set(signedIn());
    h.router.go(QStringLiteral("/home/nowhere?x=1"));
    QCOMPARE(h.router.top().kind, PageEntry::Kind::error);
    QCOMPARE(h.router.top().error, QStringLiteral("no routes for location: /home/nowhere?x=1"));
    QCOMPARE(h.router.location(), QStringLiteral("/home/nowhere?x=1"));
    QVERIFY(!h.router.canPop());
    // The error page's way home: "/" is sent on by the guard.
    h.router.go(QStringLiteral("/"));
    QCOMPARE(h.router.location(), QStringLiteral("/home/chats"));
}

void AppRouterTest::nestedRoutesStackTheirParents() {
    Harness h;
    h.set(signedIn());
    h.router.go(QStringLiteral("/home/chats/find/profile"));
    const auto& stack = h.router.branchStack(0);
    QCOMPARE(stack.size(), std::size_t(3));
    QCOMPARE(stack[0].location, QStringLiteral("/home/chats"));
    QCOMPARE(stack[1].route->screen, QStringLiteral("FindPeopleScreen"));
    QCOMPARE(stack[1].route->kind, PageKind::adaptiveModal);
    QCOMPARE(stack[2].route->screen, QStringLiteral("UserProfileScreen"));
    QVERIFY(h.router.canPop());
    h.router.pop();
    QCOMPARE(h.router.location(), QStringLiteral("/home/chats/find"));
    h.router.go(QStringLiteral("/home/notifications/settings"));
    QCOMPARE(h.router.rootStack().size(), std::size_t(2));
    QCOMPARE(h.router.rootStack()[0].route->kind, PageKind::adaptivePanel);
    QVERIFY(!h.router.showsShell());
}

void AppRouterTest::branchStacksSurviveTabSwitches() {
    Harness h;
    h.set(signedIn());
    h.router.push(QStringLiteral("/home/chats/room?id=4"));
    const QString roomKey = h.router.top().pageKey;
    h.router.goBranch(1);
    QCOMPARE(h.router.location(), QStringLiteral("/home/feed"));
    h.router.push(QStringLiteral("/home/feed/post?id=2"));
    h.router.goBranch(0);
    QCOMPARE(h.router.location(), QStringLiteral("/home/chats/room?id=4"));
    QCOMPARE(h.router.top().pageKey, roomKey);
    h.router.goBranch(1);
    QCOMPARE(h.router.location(), QStringLiteral("/home/feed/post?id=2"));
    // A go into another branch replaces that branch's stack only.
    h.router.go(QStringLiteral("/home/me/edit"));
    QCOMPARE(h.router.currentBranch(), 3);
    QCOMPARE(h.router.branchStack(0).back().pageKey, roomKey);
}

void AppRouterTest::reselectingTheTabResetsItsBranch() {
    Harness h;
    h.set(signedIn());
    const QString rootKey = h.router.top().pageKey;
    h.router.push(QStringLiteral("/home/chats/room?id=4"));
    h.router.push(QStringLiteral("/home/chats/group?id=4"));
    h.router.goBranch(0);
    QCOMPARE(h.router.location(), QStringLiteral("/home/chats"));
    QCOMPARE(h.router.branchStack(0).size(), std::size_t(1));
    QCOMPARE(h.router.top().pageKey, rootKey);  // the list itself is kept
}

void AppRouterTest::backGestureLeavesOtherBranchesForChats() {
    Harness h;
    h.set(signedIn());
    h.router.goBranch(2);
    QVERIFY(!h.router.canPop());
    QVERIFY(h.router.back());
    QCOMPARE(h.router.location(), QStringLiteral("/home/chats"));
    QVERIFY(!h.router.back());  // the first branch's root leaves the app to the system
    h.router.push(QStringLiteral("/home/chats/room?id=1"));
    QVERIFY(h.router.back());
    QCOMPARE(h.router.location(), QStringLiteral("/home/chats"));
}

void AppRouterTest::pagesOverTheShellPopBackToIt() {
    Harness h;
    h.set(signedIn());
    h.router.goBranch(1);
    h.router.push(QStringLiteral("/home/search"));
    QCOMPARE(h.router.location(), QStringLiteral("/home/search"));
    QVERIFY(!h.router.showsShell());
    QCOMPARE(h.router.rootStack().front().kind, PageEntry::Kind::shell);
    QVERIFY(h.router.canPop());
    h.router.pop();
    QCOMPARE(h.router.location(), QStringLiteral("/home/feed"));
    // Switching tabs closes what is over the shell.
    h.router.push(QStringLiteral("/home/notifications"));
    h.router.goBranch(3);
    QCOMPARE(h.router.rootStack().size(), std::size_t(1));
    QCOMPARE(h.router.location(), QStringLiteral("/home/me"));
}

void AppRouterTest::pageKeysFollowTheKeyedArgument() {
    Harness h;
    h.set(signedIn());
    h.router.go(QStringLiteral("/home/chats/room?id=1"));
    const QString first = h.router.top().pageKey;
    const QString list = h.router.branchStack(0).front().pageKey;
    h.router.go(QStringLiteral("/home/chats/room?id=1&jump=5"));
    QCOMPARE(h.router.top().pageKey, first);
    h.router.go(QStringLiteral("/home/chats/room?id=2"));
    QVERIFY(h.router.top().pageKey != first);
    QCOMPARE(h.router.branchStack(0).front().pageKey, list);
    h.router.go(QStringLiteral("/home/me/settings?section=devices"));
    const QString devices = h.router.top().pageKey;
    h.router.go(QStringLiteral("/home/me/settings?section=privacy"));
    QVERIFY(h.router.top().pageKey != devices);
}

void AppRouterTest::signingOutDropsTheBranches() {
    Harness h;
    h.set(signedIn());
    h.router.push(QStringLiteral("/home/chats/room?id=3"));
    h.set(auth::AuthSignedOut{});
    QCOMPARE(h.router.location(), QStringLiteral("/sign-in"));
    for (int i = 0; i < RouteTable::kBranchCount; ++i) {
        QVERIFY(h.router.branchStack(i).empty());
    }
    h.set(signedIn());
    QCOMPARE(h.router.location(), QStringLiteral("/home/chats"));
    QCOMPARE(h.router.branchStack(0).size(), std::size_t(1));
}

QTEST_GUILESS_MAIN(AppRouterTest)
#include "tst_app_router.moc"
