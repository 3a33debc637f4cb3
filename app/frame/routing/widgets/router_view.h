#pragma once

#include "frame/routing/app_router.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace orbelin::core {
class Clock;
}  // namespace orbelin::core

namespace orbelin::ui {
class AppRegistry;
}  // namespace orbelin::ui

namespace orbelin::frame {

class HomeShell;
class PageStackView;

// Hosts the router's pages: the top-level stack, with the home shell as one of its pages
// (the shell hosts the branch stacks). Follows every navigation; the system's back key
// and the mouse's back button go back.
class RouterView : public QWidget {
    Q_OBJECT
public:
    RouterView(AppRouter& router, const ui::AppRegistry& registry, core::Clock& clock,
               QWidget* parent = nullptr);
    ~RouterView() override;

    AppRouter& router() const { return router_; }
    PageStackView* rootStack() const { return root_; }
    HomeShell* shell() const;
    // The widget of the page shown now (in the shell, the current branch's top page).
    QWidget* currentPage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* build(const PageEntry& entry);
    void sync();

    AppRouter& router_;
    const ui::AppRegistry& registry_;
    core::Clock& clock_;
    PageStackView* root_;
    QPointer<HomeShell> shell_;
};

}  // namespace orbelin::frame
