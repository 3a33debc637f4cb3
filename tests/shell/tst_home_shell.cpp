// The router's pages and the home shell, offscreen, driven by clicks: redirects on state
// changes, the error page, per-branch stacks, the 1100 px breakpoint and the badges.
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "frame/routing/auth_redirect.h"
#include "frame/routing/router_providers.h"
#include "frame/routing/widgets/dialog_layer.h"
#include "frame/routing/widgets/page_stack_view.h"
#include "frame/routing/widgets/placeholder_screen.h"
#include "frame/routing/widgets/router_view.h"
#include "frame/shell/home_badges.h"
#include "frame/shell/widgets/desktop_sidebar.h"
#include "frame/shell/widgets/home_nav_bar.h"
#include "frame/shell/widgets/home_shell.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/app_registry.h"
#include "ui/widgets/tap_area.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"
#include "ui/widgets/unread_badge.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

using namespace orbelin;
using namespace orbelin::core;
using namespace orbelin::frame;
using namespace orbelin::ui;
using namespace std::chrono_literals;

namespace {

// Every call gives the same account apart from the name, so tests that pass another name vary
// nothing else.
auth::AuthState signedIn(QString name = QStringLiteral("Saraa")) {
    auth::Account account;
    account.id = 42;
    account.displayName = std::move(name);
    account.email = QStringLiteral("saraa@example.mn");
    return auth::AuthSignedIn{account, false};
}

// A window like the root view's: scope, router over a state cell, the router's view.
struct Fixture {
    // Fades move only when a test advances this clock, so their progress does not depend on the
    // speed of the machine. The order of the members matters: each one is built from those above
    // it and destroyed before them.
    VirtualClock clock;
    // Starts as loading, which is why the first page of a new fixture is the splash.
    std::shared_ptr<AuthStateCell> cell = std::make_shared<AuthStateCell>(auth::AuthLoading{});
    // Puts the same cell behind the provider that the guard below reads directly, so code using
    // the container and the router see one state.
    ServiceContainer container{{authStateListenableProvider.overrideWithValue(cell)}};
    ui::ThemeController theme{clock, false};
    ui::UiScope scope{theme, std::make_shared<EnglishTexts>()};
    AppRouter router{
        RouteTable::app(),
        [this](const QString& matched) { return redirectForAuthState(cell->state(), matched); },
        QStringLiteral("/splash")};
    AppRegistry screens{container};
    QWidget window;
    // Owned by the window as its child. The window is declared after the router and the screens,
    // so the view is gone before the objects it refers to.
    RouterView* view = nullptr;

    // Registers these screens (a bare page each) and lets the router know that only they
    // exist.
    void onlyScreens(const QStringList& names) {
        for (const QString& name : names) {
            // The name is captured by value because the builder runs later, when a page is needed
            // and the loop's variable no longer exists.
            screens.addScreen(name, [name](const ScreenContext&) {
                auto* page = new QWidget;
                page->setObjectName(name);
                return page;
            });
        }
        // The check asks the registry at the time of the question. Tests call this method before
        // they sign in, so the shell is built with the check in place.
        router.setScreenCheck([this](const QString& screen) { return screens.hasScreen(screen); });
    }

    explicit Fixture(QSize size = {900, 700}) {
        // A new state moves nothing by itself; refresh() makes the router ask the guard again
        // about the current location.
        QObject::connect(cell.get(), &AuthStateCell::changed, &router, &AppRouter::refresh);
        window.resize(size);
        // Attached before the view is made, so that the pages and bars built inside the window
        // find their texts and theme.
        scope.attach(&window);
        view = new RouterView(router, screens, clock, &window);
        // The window has no layout, so the view is sized by hand, here and again in resize().
        view->setGeometry(window.rect());
        window.show();
        settle();
    }

    void setState(auth::AuthState state) {
        cell->setState(std::move(state));
        settle();
    }
    void resize(QSize size) {
        window.resize(size);
        view->setGeometry(window.rect());
        settle();
    }
    // Removed pages are deleted later, and processEvents() alone does not promise to run such
    // deletions, so they are sent explicitly. The last round handles what the deletions caused.
    // Checks such as "the room page is gone" rely on this.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QString currentScreen() const {
        QWidget* page = view->currentPage();
        return page ? page->objectName() : QString();
    }
    HomeShell* shell() const { return view->shell(); }
    template <typename W = QWidget>
    W* find(const QString& name) const {
        // Searches the whole tree and also finds hidden widgets, so finding one says nothing about
        // whether it is shown; the tests check isVisible() separately.
        return window.findChild<W*>(name);
    }
    void click(QWidget* widget, QPoint at = {}) {
        // For a null widget this marks the test as failed and leaves the helper before the click;
        // the caller's next lines still run.
        QVERIFY2(widget, "nothing to click");
        // Without a point the click goes to the centre. A point of (0, 0) counts as not given, so
        // tests that aim at a corner pass something like (5, 5).
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
        settle();
    }
};

}  // namespace

class HomeShellTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::registerAppFonts(); }
    void redirectsFollowTheAuthState();
    void unknownRouteShowsTheErrorPage();
    void branchStacksSurviveTabSwitchesAndReselectResets();
    void barsByWidth_data();
    void barsByWidth();
    void newGroupIsAPageBelowTheBreakpoint();
    void newGroupIsADialogFromTheBreakpoint();
    void dialogFollowsTheBreakpointWhileOpen();
    void roomWithABadIdOpensRoomZero();
    void badgesFollowTheCounts();
    void sidebarSelectionAndActions();
    void languageSwitchRelabelsTheBars();
    void entriesLeadOnlyToScreensThatExist_data();
    void entriesLeadOnlyToScreensThatExist();
    void placeholderShowsNoLocation();
};

void HomeShellTest::redirectsFollowTheAuthState() {
    Fixture f;
    QCOMPARE(f.currentScreen(), QStringLiteral("SplashScreen"));
    f.setState(auth::AuthSignedOut{});
    QCOMPARE(f.currentScreen(), QStringLiteral("SignInScreen"));
    f.setState(auth::AuthNeedsVerification{QStringLiteral("a@b.mn"), true});
    QCOMPARE(f.currentScreen(), QStringLiteral("VerifyEmailScreen"));
    f.setState(signedIn());
    // The shell exists only with the signed-in pages: it appears on this change of state and is
    // gone after the next sign-out.
    QVERIFY(f.shell());
    QVERIFY(f.shell()->isVisible());
    QCOMPARE(f.currentScreen(), QStringLiteral("ChatsScreen"));
    f.setState(auth::AuthSignedOut{});
    QCOMPARE(f.currentScreen(), QStringLiteral("SignInScreen"));
    QVERIFY(!f.shell());  // the shell went with the signed-in pages
}

void HomeShellTest::unknownRouteShowsTheErrorPage() {
    Fixture f;
    f.setState(signedIn());
    f.router.go(QStringLiteral("/home/chats/nowhere"));
    f.settle();
    // An unknown location is kept and shown as an error page, rather than being redirected to a
    // page that exists.
    QCOMPARE(f.currentScreen(), QStringLiteral("routerErrorPage"));
    auto* message = f.find<ui::TextLabel>(QStringLiteral("routerErrorMessage"));
    QVERIFY(message && message->text().contains(QLatin1String("/home/chats/nowhere")));
    f.click(f.find(QStringLiteral("routerErrorHome")));
    QCOMPARE(f.router.location(), QStringLiteral("/home/chats"));
    QCOMPARE(f.currentScreen(), QStringLiteral("ChatsScreen"));
}

void HomeShellTest::branchStacksSurviveTabSwitchesAndReselectResets() {
    Fixture f;
    f.setState(signedIn());
    // QPointer turns null when its widget is deleted. This lets the test tell a page that was kept
    // from a new one with the same object name.
    const QPointer<QWidget> list = f.view->currentPage();
    f.router.push(QStringLiteral("/home/chats/room?id=9"));
    f.settle();
    const QPointer<QWidget> room = f.view->currentPage();
    QCOMPARE(room->objectName(), QStringLiteral("ChatRoomScreen"));
    QVERIFY(room->isVisible());

    f.click(f.find(QStringLiteral("navItem-1")));
    QCOMPARE(f.currentScreen(), QStringLiteral("FeedScreen"));
    // Switching tabs hides the room page but does not destroy it, so its state is still there on
    // return.
    QVERIFY(room && !room->isVisible());
    f.click(f.find(QStringLiteral("navItem-0")));
    QCOMPARE(f.view->currentPage(), room.data());  // where the tab was left, same screen
    QVERIFY(room->isVisible());

    f.click(f.find(QStringLiteral("navItem-0")));  // again: back to the tab's root
    QCOMPARE(f.router.location(), QStringLiteral("/home/chats"));
    QCOMPARE(f.view->currentPage(), list.data());
    // Selecting the current tab again drops the pages above its root. The list is still the same
    // widget, while the room page has been deleted.
    QVERIFY(!room);
}

void HomeShellTest::barsByWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wide");
    // 1099 and 1100 pin both sides of the breakpoint, which itself belongs to the wide layout.
    QTest::newRow("1099") << 1099 << false;
    QTest::newRow("1100") << 1100 << true;
    QTest::newRow("900") << 900 << false;
    QTest::newRow("1280") << 1280 << true;
}

void HomeShellTest::barsByWidth() {
    QFETCH(int, width);
    QFETCH(bool, wide);
    Fixture f({width, 800});
    f.setState(signedIn());
    QCOMPARE(f.shell()->isWide(), wide);
    QCOMPARE(f.find(QStringLiteral("navBar"))->isVisible(), !wide);
    QCOMPARE(f.find(QStringLiteral("desktopSidebar"))->isVisible(), wide);
    QWidget* branches = f.find(QStringLiteral("homeBranches"));
    if (wide) {
        QCOMPARE(f.find(QStringLiteral("desktopSidebar"))->width(), DesktopSidebar::kWidth);
        // One pixel between the sidebar and the branches belongs to neither, so the content starts
        // at kWidth + 1 and is that much narrower than the window.
        QCOMPARE(branches->geometry(),
                 QRect(DesktopSidebar::kWidth + 1, 0, width - DesktopSidebar::kWidth - 1, 800));
    } else {
        QCOMPARE(f.find(QStringLiteral("navBar"))->height(), HomeNavBar::kHeight);
        QCOMPARE(branches->geometry(), QRect(0, 0, width, 800 - HomeNavBar::kHeight));
        for (int i = 0; i < 4; ++i) {
            // Looks inside the tab row and not the whole window, so the four items must really be
            // children of the bar.
            QVERIFY(f.find(QStringLiteral("navTabs"))
                        ->findChild<QWidget*>(QStringLiteral("navItem-%1").arg(i)));
        }
    }
    // Crossing the breakpoint swaps the bars.
    f.resize({wide ? 1099 : 1100, 800});
    // The expectations are swapped against those above: a row that began wide now has 1099 pixels
    // and must show the bottom bar.
    QCOMPARE(f.find(QStringLiteral("navBar"))->isVisible(), wide);
    QCOMPARE(f.find(QStringLiteral("desktopSidebar"))->isVisible(), !wide);
}

void HomeShellTest::newGroupIsAPageBelowTheBreakpoint() {
    Fixture f({1099, 800});
    f.setState(signedIn());
    f.router.push(QStringLiteral("/home/chats/new-group"));
    f.settle();
    QCOMPARE(f.currentScreen(), QStringLiteral("NewGroupScreen"));
    PageStackView* branch = f.shell()->branchView(0);
    // No layer on the branch means that the screen was opened as an ordinary page, which fills the
    // branch and hides the list.
    QVERIFY(!branch->topLayer());
    QCOMPARE(f.view->currentPage()->geometry(), branch->rect());
    QVERIFY(!f.find(QStringLiteral("ChatsScreen"))->isVisible());
    // Its back button pops.
    f.click(f.view->currentPage()->findChild<QWidget*>(QStringLiteral("placeholderBack")));
    QCOMPARE(f.router.location(), QStringLiteral("/home/chats"));
}

void HomeShellTest::newGroupIsADialogFromTheBreakpoint() {
    Fixture f({1100, 800});
    f.setState(signedIn());
    f.router.push(QStringLiteral("/home/chats/new-group"));
    f.settle();
    PageStackView* branch = f.shell()->branchView(0);
    // Guarded, because the layer is deleted after it closes and the test checks for that at the
    // end.
    const QPointer<DialogLayer> layer = branch->topLayer();
    QVERIFY(layer);
    QVERIFY(layer->isVisible());
    // The layer covers the branch's area alone, so the sidebar beside it stays uncovered.
    QCOMPARE(layer->geometry(), branch->rect());
    QVERIFY(layer->findChild<QWidget*>(QStringLiteral("obDialogCard")));
    QCOMPARE(f.view->currentPage()->objectName(), QStringLiteral("NewGroupScreen"));
    QVERIFY(f.view->currentPage()->isVisible());
    QVERIFY(f.find(QStringLiteral("ChatsScreen"))->isVisible());  // the list stays visible
    // The fade in takes 160 ms.
    QVERIFY(layer->opacity() < 0.5);
    // Until now the virtual clock stood still and the fade was near its start. 170 ms goes just
    // past its 160 ms, so the opacity is exactly 1.
    f.clock.advance(170ms);
    QCOMPARE(layer->opacity(), 1.0);

    // A click on the page itself keeps it; a click on the barrier closes it.
    f.click(f.view->currentPage());
    QCOMPARE(f.router.location(), QStringLiteral("/home/chats/new-group"));
    // A point in the corner lies outside the centred card, so the click reaches the barrier.
    f.click(layer, QPoint(5, 5));
    // The location changes at once, while the layer stays alive to fade out. The route and the
    // widget therefore end at different times.
    QCOMPARE(f.router.location(), QStringLiteral("/home/chats"));
    QVERIFY(layer);  // fading out
    QVERIFY(layer->isClosing());
    // 130 ms carries the fade out to its end, and settle() then runs the deletion that turns the
    // pointer null.
    f.clock.advance(130ms);
    f.settle();
    QVERIFY(!layer);
    QCOMPARE(f.currentScreen(), QStringLiteral("ChatsScreen"));
}

void HomeShellTest::dialogFollowsTheBreakpointWhileOpen() {
    Fixture f({1280, 800});
    f.setState(signedIn());
    f.router.push(QStringLiteral("/home/chats/find"));
    f.settle();
    const QPointer<QWidget> find = f.view->currentPage();
    PageStackView* branch = f.shell()->branchView(0);
    QVERIFY(branch->topLayer());
    f.resize({1000, 800});
    QVERIFY(!branch->topLayer());
    // Crossing the breakpoint moves the existing widget out of the dialog instead of building a
    // new one, so whatever the screen holds survives a resize in both directions.
    QCOMPARE(f.view->currentPage(), find.data());  // the same screen, now a full page
    QCOMPARE(find->geometry(), branch->rect());
    f.resize({1280, 800});
    QVERIFY(branch->topLayer());
    QCOMPARE(f.view->currentPage(), find.data());
}

void HomeShellTest::roomWithABadIdOpensRoomZero() {
    Fixture f;
    f.setState(signedIn());
    f.router.go(QStringLiteral("/home/chats/room?id=abc"));
    f.settle();
    // No screens are registered in this test, so the page is a placeholder, which makes the
    // arguments from the route readable.
    auto* room = qobject_cast<PlaceholderScreen*>(f.view->currentPage());
    QVERIFY(room);
    QCOMPARE(room->screen(), QStringLiteral("ChatRoomScreen"));
    // "abc" is not a number and becomes 0; the room page still opens instead of the error page.
    QCOMPARE(room->arguments().value(QStringLiteral("roomId")).toLongLong(), 0LL);
    f.router.go(QStringLiteral("/home/chats/room?id=12"));
    f.settle();
    // The page is fetched again because the new id may have brought a new widget. Same path, other
    // query: the argument must now be 12.
    auto* other = qobject_cast<PlaceholderScreen*>(f.view->currentPage());
    QCOMPARE(other->arguments().value(QStringLiteral("roomId")).toLongLong(), 12LL);
}

void HomeShellTest::badgesFollowTheCounts() {
    Fixture f;
    f.setState(signedIn());
    auto* chatsBadge = f.find<ui::UnreadBadge>(QStringLiteral("navBadge-0"));
    QVERIFY(chatsBadge);
    QVERIFY(!chatsBadge->isVisible());  // no engine, no count
    // The first number is for the chats and the second for the notifications. The bottom bar shows
    // the 3 on its first tab; the 2 appears on the sidebar's notifications item further down.
    f.container.read(homeBadgeCountsProvider)->setState({3, 2});
    f.settle();
    QVERIFY(chatsBadge->isVisible());
    QCOMPARE(chatsBadge->count(), 3);
    QVERIFY(!f.find(QStringLiteral("navBadge-1"))->isVisible());
    // The badge is only visual, so the count is also part of the name that screen readers
    // announce, together with the tab's position.
    QCOMPARE(f.find(QStringLiteral("navItem-0"))->accessibleName(),
             QStringLiteral("Chats, 3 unread, Tab 1 of 4"));

    f.resize({1280, 800});
    DesktopSidebar* sidebar = f.shell()->sidebar();
    // The counts were set while the window was narrow; the sidebar must show them as soon as it
    // takes over, without another change.
    QVERIFY(sidebar->tab(0)->badge()->isVisible());
    QCOMPARE(sidebar->tab(0)->badge()->count(), 3);
    QCOMPARE(sidebar->notificationsItem()->badge()->count(), 2);
    QVERIFY(!sidebar->tab(1)->badge()->isVisible());
    QCOMPARE(sidebar->notificationsItem()->accessibleName(),
             QStringLiteral("Notifications, 2 unread"));
    f.container.read(homeBadgeCountsProvider)->setState({0, 0});
    f.settle();
    // A count of zero hides the badge instead of showing a 0.
    QVERIFY(!sidebar->tab(0)->badge()->isVisible());
    QVERIFY(!sidebar->notificationsItem()->badge()->isVisible());
}

void HomeShellTest::sidebarSelectionAndActions() {
    Fixture f({1280, 800});
    // A name made of spaces counts as empty, so the card falls back to the general word for the
    // profile.
    f.setState(signedIn(QStringLiteral("   ")));
    DesktopSidebar* sidebar = f.shell()->sidebar();
    QCOMPARE(sidebar->profileName(), QStringLiteral("Profile"));  // an empty name
    QCOMPARE(sidebar->tab(3)->label(), QStringLiteral("Profile"));
    QVERIFY(sidebar->tab(0)->isSelected());
    QVERIFY(f.find(QStringLiteral("sidebarAvatar")));

    f.click(sidebar->settingsItem());
    QCOMPARE(f.router.location(), QStringLiteral("/home/me/settings"));
    // The settings lie under /home/me, yet only their own item is marked. Another page of the same
    // branch, such as the edit page below, marks tab 3 again.
    QVERIFY(sidebar->settingsItem()->isSelected());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(!sidebar->tab(i)->isSelected());
    }
    f.router.go(QStringLiteral("/home/me/edit"));
    f.settle();
    QVERIFY(sidebar->tab(3)->isSelected());
    QVERIFY(!sidebar->settingsItem()->isSelected());

    f.click(sidebar->tab(1));
    QCOMPARE(f.router.location(), QStringLiteral("/home/feed"));
    f.click(sidebar->profileCard());
    QCOMPARE(f.router.location(), QStringLiteral("/home/me/edit"));  // tab 3 as it was left

    // Search opens over the shell as a panel; the barrier closes it.
    f.click(sidebar->searchItem());
    QCOMPARE(f.router.location(), QStringLiteral("/home/search"));
    // Search is stacked on the root and not on a branch, so its layer lies over the whole shell,
    // sidebar included.
    const QPointer<DialogLayer> layer = f.view->rootStack()->topLayer();
    QVERIFY(layer);
    QVERIFY(f.shell()->isVisible());
    QVERIFY(!sidebar->searchItem()->isSelected());
    // Brings the opening fade to its end before the barrier is clicked.
    f.clock.advance(200ms);
    f.click(layer, QPoint(3, 3));
    // Closing the panel uncovers the location that was there before it, not the root of a tab.
    QCOMPARE(f.router.location(), QStringLiteral("/home/me/edit"));
    f.click(sidebar->notificationsItem());
    QCOMPARE(f.router.location(), QStringLiteral("/home/notifications"));
}

void HomeShellTest::languageSwitchRelabelsTheBars() {
    Fixture f;
    f.setState(signedIn());
    // The same item is kept across the switch, so the new label shows that the bar is updated in
    // place and not rebuilt.
    auto* chats = f.find<HomeNavItem>(QStringLiteral("navItem-0"));
    QCOMPARE(chats->label(), QStringLiteral("Chats"));
    f.scope.setTexts(std::make_shared<MongolianTexts>());
    f.settle();
    QCOMPARE(chats->label(), QStringLiteral("Чат"));
    auto* page = qobject_cast<PlaceholderScreen*>(f.view->currentPage());
    QVERIFY(page);
    QCOMPARE(page->accessibleName(), QStringLiteral("Чат"));
}

void HomeShellTest::entriesLeadOnlyToScreensThatExist_data() {
    QTest::addColumn<QStringList>("screens");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QString>("chatsTab");  // what the first tab announces
    const QStringList app{QStringLiteral("ChatsScreen"), QStringLiteral("GlobalSearchScreen"),
                          QStringLiteral("SettingsScreen")};
    const QStringList tabs{QStringLiteral("ChatsScreen"), QStringLiteral("FeedScreen"),
                           QStringLiteral("CallsTab"), QStringLiteral("MeTab")};
    const QStringList all =
        tabs + QStringList{QStringLiteral("GlobalSearchScreen"),
                           QStringLiteral("NotificationsScreen"), QStringLiteral("SettingsScreen")};
    // Builds object names from a pattern, for example "navItem-%1" with {0, 3} gives navItem-0 and
    // navItem-3.
    const auto keys = [](const char* pattern, std::initializer_list<int> indexes) {
        QStringList out;
        for (const int i : indexes) {
            out << QString::fromLatin1(pattern).arg(i);
        }
        return out;
    };
    // The announced position counts only the tabs shown: with one screen it is "1 of 1", and with
    // chats and me in the next row "1 of 2".
    QTest::newRow("narrow, chats only")
        << app << 900 << keys("navItem-%1", {0}) << keys("navItem-%1", {1, 2, 3})
        << QStringLiteral("Chats, Tab 1 of 1");
    QTest::newRow("narrow, chats and me")
        << QStringList{QStringLiteral("ChatsScreen"), QStringLiteral("MeTab")} << 900
        << keys("navItem-%1", {0, 3}) << keys("navItem-%1", {1, 2})
        << QStringLiteral("Chats, Tab 1 of 2");
    QTest::newRow("narrow, every tab") << tabs << 900 << keys("navItem-%1", {0, 1, 2, 3})
                                       << QStringList() << QStringLiteral("Chats, Tab 1 of 4");
    // In the sidebar the announced name is the bare label, without a position.
    QTest::newRow("wide, the app's screens")
        << app << 1280
        << (keys("sidebarItem-%1", {0}) +
            QStringList{QStringLiteral("sidebarSearch"), QStringLiteral("sidebarSettings")})
        << (keys("sidebarItem-%1", {1, 2, 3}) + QStringList{QStringLiteral("sidebarNotifications")})
        << QStringLiteral("Chats");
    QTest::newRow("wide, every screen")
        << all << 1280
        << (keys("sidebarItem-%1", {0, 1, 2, 3}) +
            QStringList{QStringLiteral("sidebarSearch"), QStringLiteral("sidebarNotifications"),
                        QStringLiteral("sidebarSettings")})
        << QStringList() << QStringLiteral("Chats");
}

void HomeShellTest::entriesLeadOnlyToScreensThatExist() {
    QFETCH(QStringList, screens);
    QFETCH(int, width);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    QFETCH(QString, chatsTab);
    Fixture f({width, 800});
    // Comes before the sign-in, because the shell with its entries is first built by the change of
    // state.
    f.onlyScreens(screens);
    f.setState(signedIn());
    for (const QString& key : shown) {
        QVERIFY2(f.find(key) && f.find(key)->isVisible(), qPrintable(key));
    }
    for (const QString& key : hidden) {
        // A hidden entry must still exist as a widget. Requiring it to be found keeps a misspelt
        // name from passing as hidden.
        QVERIFY2(f.find(key) && !f.find(key)->isVisible(), qPrintable(key));
    }
    const bool wide = width >= 1100;
    QCOMPARE(f.find(wide ? QStringLiteral("sidebarItem-0") : QStringLiteral("navItem-0"))
                 ->accessibleName(),
             chatsTab);
    if (!wide) {
        // The tabs shown share the bar; the last one shown still selects its own branch.
        const QString last = shown.last();
        f.click(f.find(last));
        // The digit at the end of the name is the branch. With chats and me, navItem-3 is second
        // in the bar but must still select branch 3.
        QCOMPARE(f.router.currentBranch(), last.right(1).toInt());
        return;
    }
    // The card shows who is signed in; it leads to the profile tab only when that exists.
    auto* card = qobject_cast<TapArea*>(f.shell()->sidebar()->profileCard());
    QCOMPARE(card->isTappable(), screens.contains(QStringLiteral("MeTab")));
    const QString before = f.router.location();
    f.click(card);
    // Both sides are true when the profile tab is missing, as the location stays, and both are
    // false when it exists, as the click leads away.
    QCOMPARE(f.router.location() == before, !screens.contains(QStringLiteral("MeTab")));
}

void HomeShellTest::placeholderShowsNoLocation() {
    Fixture f;
    // Only the chat list exists, so the new group page opened below is a placeholder lying over a
    // real screen.
    f.onlyScreens({QStringLiteral("ChatsScreen")});
    f.setState(signedIn());
    // A page over a screen that exists can go back to it.
    f.router.push(QStringLiteral("/home/chats/new-group"));
    f.settle();
    auto* page = qobject_cast<PlaceholderScreen*>(f.view->currentPage());
    QVERIFY(page);
    // Goes through every label on the page, so that no piece of the internal path, such as
    // "/home/chats/new-group", reaches the user.
    for (const ui::TextLabel* label : page->findChildren<ui::TextLabel*>()) {
        QVERIFY2(!label->text().contains(QLatin1String("home"), Qt::CaseInsensitive),
                 qPrintable(label->text()));
    }
    QCOMPARE(page->accessibleName(), QStringLiteral("New group"));  // the title stays
    QVERIFY(page->findChild<QWidget*>(QStringLiteral("placeholderBack")));
    // Over a screen still to come, it has no way back to it.
    f.router.go(QStringLiteral("/home/me/edit"));
    f.settle();
    page = qobject_cast<PlaceholderScreen*>(f.view->currentPage());
    QCOMPARE(page->screen(), QStringLiteral("ProfileEditScreen"));
    // The profile tab below this page is not among the registered screens, so a back button would
    // lead only to another placeholder.
    QVERIFY(!page->findChild<QWidget*>(QStringLiteral("placeholderBack")));
}

// The tests show real widgets and click them, so they need the full QApplication that this macro
// sets up.
QTEST_MAIN(HomeShellTest)
#include "tst_home_shell.moc"
