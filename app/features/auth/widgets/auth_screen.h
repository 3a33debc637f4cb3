#pragma once

#include "core/runtime/async/task_scope.h"
#include "core/runtime/ref.h"
#include "features/auth/controller/auth_state.h"
#include "ui/guard/submit_guard.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

namespace orbelin::core {
class AppLocalizations;
class Clock;
class ServiceContainer;
}  // namespace orbelin::core

namespace orbelin::ui {
class Navigator;
}

namespace orbelin::auth {

class AuthController;

// What every screen before sign-in shares: its ref to the container (watching the
// authentication state), the navigator of its host, a submit guard and the tasks it
// starts. rebuild() brings the widgets in line with the state; it runs after every change
// of what the screen watches, of the guard and of the language.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    AuthScreen(core::ServiceContainer& container, ui::Navigator& navigator, const QString& key,
               QWidget* parent = nullptr);
    ~AuthScreen() override;

    const ui::SubmitGuard& submitGuard() const { return guard_; }

protected:
    virtual void rebuild() = 0;
    // Runs rebuild once per event-loop turn however often it is asked for.
    void scheduleRebuild();

    const AuthState& authState() const;
    AuthController& controller() const { return *controller_; }
    std::shared_ptr<AuthController> controllerPtr() const { return controller_; }
    const core::AppLocalizations& texts() const;
    core::ScreenRef& ref() { return ref_; }
    core::Clock& clock() const { return *clock_; }
    ui::Navigator& navigator() const { return navigator_; }
    ui::SubmitGuard& guard() { return guard_; }
    // Starts `action` through the guard, as a task of this screen; `then` runs afterwards
    // with the guard's answer, only while the screen still exists.
    void submitGuarded(const QString& what, ui::SubmitGuard::Action action,
                       std::function<void(bool)> then = {});
    core::TaskScope& tasks() { return tasks_; }
    core::TaskScope::Guard alive() const { return tasks_.guard(); }
    // The keyboard's way through the screen: the fields first, then the primary action, then
    // the other controls in the order they show. Tab follows it, and whenever the screen
    // shows (also when the user comes back to it) its first entry that can take the focus
    // gets it. Null entries (controls this build leaves out) are skipped.
    void setFocusOrder(const std::vector<QWidget*>& order);

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followLanguage();
    void focusFirst();

    core::ScreenRef ref_;
    ui::Navigator& navigator_;
    std::shared_ptr<core::Clock> clock_;
    std::shared_ptr<AuthController> controller_;
    ui::SubmitGuard guard_;
    QMetaObject::Connection textsConnection_;
    std::vector<QPointer<QWidget>> focusOrder_;
    bool rebuildPending_ = false;
    core::TaskScope tasks_;  // last: goes first, while the rest still stands
};

}  // namespace orbelin::auth
