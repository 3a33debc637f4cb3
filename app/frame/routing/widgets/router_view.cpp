#include "frame/routing/widgets/router_view.h"

#include "frame/routing/widgets/error_page.h"
#include "frame/routing/widgets/page_stack_view.h"
#include "frame/routing/widgets/routed_screen.h"
#include "frame/shell/widgets/home_shell.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

#include <algorithm>

namespace orbelin::frame {

RouterView::RouterView(AppRouter& router, const ui::AppRegistry& registry, core::Clock& clock,
                       QWidget* parent)
    : QWidget(parent), router_(router), registry_(registry), clock_(clock) {
    setObjectName(QStringLiteral("routerView"));
    root_ = new PageStackView([this](const PageEntry& entry) { return build(entry); }, clock_,
                              router_, this);
    connect(&router_, &AppRouter::changed, this, &RouterView::sync);
    sync();
}

RouterView::~RouterView() = default;

QWidget* RouterView::build(const PageEntry& entry) {
    switch (entry.kind) {
        case PageEntry::Kind::shell: {
            auto* shell = new HomeShell(router_, registry_, clock_);
            shell_ = shell;
            return shell;
        }
        case PageEntry::Kind::error:
            return new ErrorPage(entry.error, router_);
        case PageEntry::Kind::route:
            break;
    }
    return buildRoutedScreen(registry_, entry, router_);
}

void RouterView::sync() {
    root_->setEntries(router_.rootStack());
    const auto& stack = router_.rootStack();
    const bool hasShell = std::any_of(stack.begin(), stack.end(), [](const PageEntry& entry) {
        return entry.kind == PageEntry::Kind::shell;
    });
    if (shell_ && hasShell) {
        shell_->sync();
    }
}

HomeShell* RouterView::shell() const {
    return shell_;
}

QWidget* RouterView::currentPage() const {
    if (router_.showsShell() && shell_) {
        return shell_->currentPage();
    }
    return root_->topPage();
}

void RouterView::resizeEvent(QResizeEvent* event) {
    root_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void RouterView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Back) {
        router_.back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RouterView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        router_.back();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace orbelin::frame
