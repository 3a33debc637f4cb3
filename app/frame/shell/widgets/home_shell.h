#pragma once

#include "core/runtime/provider.h"
#include "frame/routing/app_router.h"
#include "frame/shell/chat_engine_lifecycle.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <array>
#include <memory>

class QStackedWidget;

namespace orbelin::ui {
class AppRegistry;
class UiScope;
}  // namespace orbelin::ui

namespace orbelin::core {
class Clock;
}  // namespace orbelin::core

namespace orbelin::frame {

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
    HomeShell(AppRouter& router, const ui::AppRegistry& registry, core::Clock& clock,
              QWidget* parent = nullptr);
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
    const ui::AppRegistry& registry_;
    core::ServiceContainer& container_;
    core::Clock& clock_;
    std::unique_ptr<core::ScreenRef> ref_;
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

}  // namespace orbelin::frame
