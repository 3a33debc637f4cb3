#pragma once

#include "core/routing/app_router.h"
#include "core/routing/widgets/screen_registry.h"
#include "core/runtime/provider.h"
#include "core/shell/chat_engine_lifecycle.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <array>
#include <memory>

class QStackedWidget;

namespace orbelin::ui {
class UiScope;
}

namespace orbelin::core {

class Clock;
class DesktopSidebar;
class HomeNavBar;
class PageStackView;

// The frame around the four tabs of a signed-in user: the branch stacks (each kept while
// another tab shows), with the bottom bar below 1100 logical pixels of window width and
// the side bar from 1100 on. The bars follow the language, the account and the badge
// counts.
class HomeShell : public QWidget {
    Q_OBJECT
public:
    HomeShell(AppRouter& router, const ScreenRegistry& screens, ServiceContainer& container,
              Clock& clock, QWidget* parent = nullptr);
    ~HomeShell() override;

    // Brings the branch stacks and the bars in line with the router.
    void sync();
    // Used by both bars: re-selecting the tab shown resets its branch to its root.
    void selectHomeTab(int index);

    bool isWide() const;
    PageStackView* branchView(int index) const { return branches_.at(index); }
    QWidget* currentPage() const;
    HomeNavBar* navBar() const { return navBar_; }
    DesktopSidebar* sidebar() const { return sidebar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshBars();
    void applyLayout();

    AppRouter& router_;
    const ScreenRegistry& screens_;
    ServiceContainer& container_;
    Clock& clock_;
    std::unique_ptr<ScreenRef> ref_;
    std::unique_ptr<ChatEngineLifecycleHooks> engineHooks_;
    QStackedWidget* stack_;
    std::array<PageStackView*, RouteTable::kBranchCount> branches_{};
    HomeNavBar* navBar_;
    DesktopSidebar* sidebar_;
    QWidget* divider_;
    QPointer<QWidget> window_;
    QPointer<ui::UiScope> scope_;
    bool wide_ = false;
};

}  // namespace orbelin::core
