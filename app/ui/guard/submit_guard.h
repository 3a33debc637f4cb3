#pragma once

#include "ui/guard/cooldown_countdown.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::core {
class AppLocalizations;
class Clock;
}  // namespace orbelin::core

namespace orbelin::ui {

// A form screen's guard against double submits and rate limits. The screen owns it as a
// member and gives it its rebuild step and its active language; the guard's state dies
// with the screen, and a submit that ends after that touches nothing.
class SubmitGuard {
public:
    using Rebuild = std::function<void()>;
    using Texts = std::function<const core::AppLocalizations&()>;
    using Action = std::function<QCoro::Task<void>()>;

    // Registers the rebuild on the guard's own countdown (the screen's init step).
    SubmitGuard(core::Clock& clock, Rebuild rebuild, Texts texts);
    // Stops every countdown's timer (the screen's dispose step).
    ~SubmitGuard();
    SubmitGuard(const SubmitGuard&) = delete;
    SubmitGuard& operator=(const SubmitGuard&) = delete;

    bool busy() const { return state_->busy; }
    const std::optional<QString>& errorMessage() const { return state_->errorMessage; }
    CooldownCountdown& cooldown() { return *state_->cooldown; }
    const CooldownCountdown& cooldown() const { return *state_->cooldown; }
    bool canSubmit() const;

    // Runs the action unless busy or cooling down. True when it completed; false when it was
    // refused or failed (the failure's text becomes errorMessage, its retry-after the
    // cooldown). Only a failure of the guard's own error handling escapes.
    QCoro::Task<bool> submit(Action action);

    // A failure of a step outside submit (a linked sign-in): its text becomes errorMessage
    // and its retry-after starts the cooldown, as if a submit had failed with it.
    void showFailure(std::exception_ptr error);
    void clearError();

    // A further countdown that rebuilds the screen on each tick and goes with the guard.
    CooldownCountdown& addCooldown();

    // "Try again in N s" while the cooldown runs, else none.
    std::optional<QString> cooldownLabel() const;

private:
    struct State {
        core::Clock& clock;
        Rebuild rebuild;
        Texts texts;
        bool busy = false;
        std::optional<QString> errorMessage;
        std::unique_ptr<CooldownCountdown> cooldown;
        std::vector<std::unique_ptr<CooldownCountdown>> extraCooldowns;
    };

    static void handleFailure(State& state, std::exception_ptr error);

    std::shared_ptr<State> state_;
};

// The submit control's label while a wait counts down.
QString tryAgainInText(const core::AppLocalizations& texts, int seconds);

}  // namespace orbelin::ui
