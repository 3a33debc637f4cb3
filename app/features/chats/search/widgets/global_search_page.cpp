/*
 * Hosts the search screen as a page: it owns the line edit, passes each change to the screen as a
 * trimmed query, and gives the screen its way to close.
 */
#include "features/chats/search/widgets/global_search_page.h"

#include "features/chats/search/global_search.h"
#include "features/chats/search/widgets/global_search_screen.h"
#include "ui/navigation/navigator.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

GlobalSearchPage::GlobalSearchPage(core::ServiceContainer& container, ui::Navigator& navigator,
                                   QWidget* parent)
    : QWidget(parent), editor_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("globalSearchPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    screen_ = new GlobalSearchScreen(
        container, navigator, editor_,
        [&navigator] {
            if (navigator.canPop()) {
                navigator.pop();
            } else {
                // With nothing to pop, as when the page is the first one opened, closing still
                // needs a place to go.
                navigator.go(QStringLiteral("/home/chats"));
            }
        },
        this);
    column->addWidget(screen_);
    connect(editor_, &QLineEdit::textChanged, this,
            [this](const QString& text) { screen_->setQuery(globalSearchQuery(text)); });
}

void GlobalSearchPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus is taken on the first show only, so a later show leaves it where the user put it.
    if (!focused_) {
        focused_ = true;
        editor_->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace orbelin::chats
