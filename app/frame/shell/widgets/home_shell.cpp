/*
 * Connects the router to what a signed-in user sees: one page stack per branch, and the bottom bar
 * or side bar beside it. Navigation runs in a circle: a bar calls the router, and sync then copies
 * the router's stacks and current branch back into the widgets. refreshBars works out labels,
 * badges and account details and feeds only the bar in use, while applyLayout chooses that bar
 * from the window's width and positions the children by hand. Changes in the watched providers or
 * in the language lead straight to refreshBars, without touching the stacks.
 */
#include "frame/shell/widgets/home_shell.h"

#include "frame/routing/router_providers.h"
#include "frame/routing/widgets/page_stack_view.h"
#include "frame/routing/widgets/routed_screen.h"
#include "frame/shell/home_badges.h"
#include "frame/shell/home_texts.h"
#include "frame/shell/widgets/desktop_sidebar.h"
#include "frame/shell/widgets/home_nav_bar.h"
#include "ui/images/avatar_images.h"
#include "ui/layout/adaptive_layout.h"
#include "ui/widgets/app_registry.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStackedWidget>

namespace orbelin::frame {

namespace {

const QString kSearch = QStringLiteral("/home/search");
const QString kNotifications = QStringLiteral("/home/notifications");
// Serves as navigation target and as path prefix: refreshBars treats any location that starts with
// it as being in the settings.
const QString kSettings = QStringLiteral("/home/me/settings");
// Index of the branch the profile card opens; refreshBars uses the same index to decide whether
// the card can be tapped.
constexpr int kMeTab = 3;

}  // namespace

HomeShell::HomeShell(AppRouter& router, const ui::AppRegistry& registry, core::Clock& clock,
                     QWidget* parent)
    : QWidget(parent)
    , router_(router)
    , registry_(registry)
    , container_(registry.container())
    , clock_(clock) {
    setObjectName(QStringLiteral("homeShell"));
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("homeBranches"));
    // One view for each router branch, at the same index in branches_ and in the stack. They hold
    // no entries until sync passes them the router's.
    for (int i = 0; i < RouteTable::kBranchCount; ++i) {
        branches_[i] = new PageStackView(
            [this](const PageEntry& entry) { return buildRoutedScreen(registry_, entry, router_); },
            clock_, router_, stack_);
        branches_[i]->setObjectName(QStringLiteral("homeBranch-%1").arg(i));
        stack_->addWidget(branches_[i]);
    }
    navBar_ = new HomeNavBar(
        clock_, [this](int index) { selectHomeTab(index); }, this);
    DesktopSidebar::Actions actions;
    actions.selectTab = [this](int index) {
        selectHomeTab(index);
    };
    actions.search = [this] {
        router_.push(kSearch);
    };
    actions.notifications = [this] {
        router_.push(kNotifications);
    };
    actions.settings = [this] {
        router_.go(kSettings);
    };
    actions.profile = [this] {
        selectHomeTab(kMeTab);
    };
    // Watched here so that both are followed from the start; with the bottom bar in use,
    // refreshBars returns before it reads the sign-in state. Until the first applyLayout wide_ is
    // false, so a refresh touches only navBar_, which already exists, and not sidebar_, which is
    // created below.
    ref_ = std::make_unique<core::ScreenRef>(container_, [this] { refreshBars(); });
    ref_->watch(authStateListenableProvider);
    ref_->watch(homeBadgeCountsProvider);
    engineHooks_ = std::make_unique<ChatEngineLifecycleHooks>(container_);
    sidebar_ = new DesktopSidebar(clock_, std::move(actions), this);
    divider_ = new QWidget(this);
    divider_->setObjectName(QStringLiteral("sidebarDivider"));
    divider_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The divider is a plain QWidget; its painting is done in eventFilter.
    divider_->installEventFilter(this);
}

// The engine hooks are destroyed first and ref_ after them, in reverse order of declaration; the
// child widgets follow later, in the QWidget base.
HomeShell::~HomeShell() = default;

bool HomeShell::isWide() const {
    // Measures the window, not the shell, so the limit holds even where the shell fills only a
    // part of it.
    const QWidget* top = window();
    return top && top->width() >= ui::kWideLayoutWidth;
}

QWidget* HomeShell::currentPage() const {
    return branches_.at(router_.currentBranch())->topPage();
}

void HomeShell::selectHomeTab(int index) {
    router_.goBranch(index);
}

void HomeShell::sync() {
    for (int i = 0; i < RouteTable::kBranchCount; ++i) {
        // The stacks of all branches are updated before the switch, so the branch that comes to
        // the front already has its current pages.
        branches_[i]->setEntries(router_.branchStack(i));
    }
    stack_->setCurrentWidget(branches_.at(router_.currentBranch()));
    refreshBars();
}

void HomeShell::refreshBars() {
    // ref_ is null until the constructor has set it, and may no longer be alive when a late signal
    // arrives; in both cases there is nothing to read from.
    if (!ref_ || !ref_->isAlive()) {
        return;
    }
    const core::AppLocalizations& texts = ui::textsOf(this);
    const HomeBadgeCounts counts = ref_->watch(homeBadgeCountsProvider)->state();
    const auto destinations = homeDestinations(texts, counts.chats);
    const int branch = router_.currentBranch();
    // A tab or an entry whose screen does not exist yet is not shown.
    std::vector<bool> tabs;
    for (int i = 0; i < RouteTable::kBranchCount; ++i) {
        tabs.push_back(router_.hasScreen(router_.branchRootLocation(i)));
    }
    if (!wide_) {
        navBar_->setState(branch, destinations, tabs);
        // The hidden side bar is left as it was. That is enough because applyLayout refreshes
        // after each change of layout.
        return;
    }
    // Outside the shell the path stays empty, which cannot match the settings prefix, so the
    // branch's tab remains selected.
    const QString path = router_.showsShell() ? router_.top().matchedLocation() : QString();
    const bool inSettings = path.startsWith(kSettings);
    SidebarState state;
    // In the settings the Settings entry is lit instead of a tab: at "/home/me/settings"
    // selectedIndex becomes -1 and settingsSelected true.
    state.selectedIndex = inSettings ? -1 : branch;
    state.destinations = destinations;
    state.tabsShown = tabs;
    state.searchShown = router_.hasScreen(kSearch);
    state.notificationsShown = router_.hasScreen(kNotifications);
    state.settingsShown = router_.hasScreen(kSettings);
    state.profileOpens = tabs.at(kMeTab);
    state.notificationsCount = counts.activity;
    state.settingsSelected = inSettings;
    const auto cell = ref_->watch(authStateListenableProvider);
    if (const auto* signedIn = std::get_if<auth::AuthSignedIn>(&cell->state())) {
        state.profileName = sidebarProfileName(texts, signedIn->account.displayName);
        state.email = signedIn->account.email.value_or(QString());
        state.userId = signedIn->account.id;
        state.avatar = signedIn->account.avatar;
        // Only an account with a photo asks for it (and so creates the image source).
        if (state.avatar && !sidebar_->hasAvatarSource()) {
            // Has to happen before setState below, which passes the source on to the avatar
            // together with the photo.
            sidebar_->setAvatarSource(ref_->read(ui::avatarImageSourceProvider).get());
        }
    } else {
        // The other account fields keep their defaults, so the e-mail line is hidden and no photo
        // is shown.
        state.profileName = sidebarProfileName(texts, std::nullopt);
    }
    sidebar_->setState(state);
}

void HomeShell::applyLayout() {
    // Set before refreshBars runs at the end, which picks the bar to fill by this flag.
    wide_ = isWide();
    navBar_->setVisible(!wide_);
    sidebar_->setVisible(wide_);
    divider_->setVisible(wide_);
    if (wide_) {
        sidebar_->setGeometry(0, 0, DesktopSidebar::kWidth, height());
        divider_->setGeometry(DesktopSidebar::kWidth, 0, 1, height());
        // Side bar and divider take 232 + 1 pixels: a shell 1280 wide leaves the pages 1047,
        // starting at x = 233.
        stack_->setGeometry(DesktopSidebar::kWidth + 1, 0, width() - DesktopSidebar::kWidth - 1,
                            height());
    } else {
        // The pages get what the bar leaves: of a height of 800, they take 730 and the bar starts
        // at y = 730.
        stack_->setGeometry(0, 0, width(), height() - HomeNavBar::kHeight);
        navBar_->setGeometry(0, height() - HomeNavBar::kHeight, width(), HomeNavBar::kHeight);
    }
    refreshBars();
}

void HomeShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!scope_) {
        // Looked up here, not in the constructor, since the shell may be placed under its scope
        // only later. The search repeats at each resize until it succeeds, so the signal is
        // connected once per scope found.
        scope_ = ui::UiScope::of(this);
        if (scope_) {
            connect(scope_, &ui::UiScope::textsChanged, this, &HomeShell::refreshBars);
        }
    }
    // The shell can move to another window, so the filter is taken off the old one; window_ is a
    // QPointer and becomes null by itself if that window is destroyed.
    if (window() != window_) {
        if (window_) {
            window_->removeEventFilter(this);
        }
        window_ = window();
        window_->installEventFilter(this);
    }
    applyLayout();
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event) {
    // The window can cross the width limit without the shell being resized, so this catches the
    // change of layout; other window resizes are left to resizeEvent.
    if (watched == window_ && event->type() == QEvent::Resize && isWide() != wide_) {
        applyLayout();
    } else if (watched == divider_ && event->type() == QEvent::Paint) {
        QPainter painter(divider_);
        painter.fillRect(divider_->rect(), ui::colorsOf(this).border);
        // Ends the event here, so the divider's own paint handler does not run.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HomeShell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::colorsOf(this).background);
}

}  // namespace orbelin::frame
