/*
 * Runs the life of an auth screen between its sources of change and the subclass's rebuild().
 * Changes in the watched state or the guard, and each show, go through scheduleRebuild(), which
 * merges them, while a language change rebuilds at once. Submissions run as tasks of the screen,
 * and showing it also places the keyboard focus.
 */
#include "features/auth/widgets/auth_screen.h"

#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/auth/controller/auth_controller.h"
#include "ui/ui_log.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>

namespace orbelin::auth {

// The clock and the controller are obtained through ref_, so ref_ has to stay declared before
// them.
AuthScreen::AuthScreen(core::ServiceContainer& container, ui::Navigator& navigator,
                       const QString& key, QWidget* parent)
    : QWidget(parent)
    , ref_(container, [this] { scheduleRebuild(); })
    , navigator_(navigator)
    , clock_(ref_.read(core::clockProvider))
    , controller_(ref_.watch(authControllerProvider))
    , guard_(
          *clock_, [this] { scheduleRebuild(); },
          [this]() -> const core::AppLocalizations& { return texts(); })
    , tasks_(key, &lcUi) {
    setObjectName(key);
}

AuthScreen::~AuthScreen() {
    // Qt would drop this connection by itself only in QObject's destructor, when the members of
    // this class are already gone.
    QObject::disconnect(textsConnection_);
}

const AuthState& AuthScreen::authState() const {
    return controller_->state();
}

const core::AppLocalizations& AuthScreen::texts() const {
    return ui::textsOf(this);
}

void AuthScreen::scheduleRebuild() {
    if (rebuildPending_) {
        return;
    }
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuild() runs, so that a change made during the rebuild queues another
        // one instead of being lost. Three requests in one turn still give one rebuild.
        rebuildPending_ = false;
        rebuild();
    });
}

void AuthScreen::submitGuarded(const QString& what, ui::SubmitGuard::Action action,
                               std::function<void(bool)> then) {
    tasks_.start(what,
                 [this, action = std::move(action), then = std::move(then),
                  alive = tasks_.guard()]() -> QCoro::Task<void> {
                     auto submitting = guard_.submit(action);
                     const bool done = co_await std::move(submitting);
                     // The screen may have been destroyed during the wait, so the guard is checked
                     // before the callback, which may use the screen.
                     if (alive && then) {
                         then(done);
                     }
                 });
}

void AuthScreen::setFocusOrder(const std::vector<QWidget*>& order) {
    focusOrder_.clear();
    QWidget* previous = nullptr;
    for (QWidget* widget : order) {
        if (!widget) {
            continue;
        }
        focusOrder_.emplace_back(widget);
        if (previous) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

void AuthScreen::focusFirst() {
    // Coming back to a screen finds the focus in the screen that was on top (or nowhere);
    // a screen that already holds it keeps it where the user put it.
    const QWidget* focused = window()->focusWidget();
    if (focused && isAncestorOf(focused) && focused->isVisible()) {
        return;
    }
    for (const QPointer<QWidget>& widget : focusOrder_) {
        // Entries may have been deleted since the order was set, which QPointer reports as null.
        // Visibility is judged relative to this screen, so a hidden ancestor does not rule a
        // widget out.
        if (widget && widget->isVisibleTo(this) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Connects at most once. Without a scope above the screen nothing is connected, and the next show
// or change of parent tries again.
void AuthScreen::followLanguage() {
    if (textsConnection_) {
        return;
    }
    if (auto* scope = ui::UiScope::of(this)) {
        textsConnection_ = connect(scope, &ui::UiScope::textsChanged, this, [this] { rebuild(); });
    }
}

void AuthScreen::showEvent(QShowEvent* event) {
    followLanguage();
    scheduleRebuild();
    QWidget::showEvent(event);
    focusFirst();
}

void AuthScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // A new parent can mean a different scope, so the old connection is dropped and cleared;
        // otherwise followLanguage() could take it for a live one and return early.
        QObject::disconnect(textsConnection_);
        textsConnection_ = {};
        followLanguage();
    }
    QWidget::changeEvent(event);
}

}  // namespace orbelin::auth
