/*
 * Counts a wait down in whole seconds with a repeating timer from the given clock. start() sets
 * the count, and each tick lowers it until 0 stops the timer.
 */
#include "ui/guard/cooldown_countdown.h"

#include "core/base/clock.h"

#include <cmath>

namespace orbelin::ui {

CooldownCountdown::CooldownCountdown(core::Clock& clock, QObject* parent)
    : QObject(parent), timer_(clock.createTimer()) {
    timer_->setSingleShot(false);
    connect(timer_.get(), &core::Timer::timeout, this, &CooldownCountdown::tick);
}

CooldownCountdown::~CooldownCountdown() = default;

bool CooldownCountdown::isRunning() const {
    return timer_->isActive();
}

void CooldownCountdown::start(std::chrono::microseconds duration) {
    timer_->stop();
    const long long millis = duration.count() / 1000;
    // Rounds up, so 1500 ms counts from 2; zero and negative durations give 0 and leave the timer
    // stopped.
    secondsLeft_ =
        millis <= 0 ? 0 : static_cast<int>(std::ceil(static_cast<double>(millis) / 1000.0));
    Q_EMIT changed();
    if (secondsLeft_ > 0) {
        timer_->start(std::chrono::seconds(1));
    }
}

void CooldownCountdown::cancel() {
    // Leaves secondsLeft() at its last value and emits nothing.
    timer_->stop();
}

void CooldownCountdown::tick() {
    secondsLeft_ -= 1;
    if (secondsLeft_ <= 0) {
        secondsLeft_ = 0;
        timer_->stop();
    }
    Q_EMIT changed();
}

}  // namespace orbelin::ui
