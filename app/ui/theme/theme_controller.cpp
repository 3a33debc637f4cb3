/*
 * Moves the drawn theme from one brightness to the other on a repeating timer. setDark records the
 * start theme, the target and the start time, and each step works out the blend from the clock
 * before it emits changed.
 */
#include "ui/theme/theme_controller.h"

#include "core/base/clock.h"

#include <algorithm>

namespace orbelin::ui {

ThemeController::ThemeController(core::Clock& clock, bool dark, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , timer_(clock.createTimer())
    , from_(Theme::of(dark))
    , target_(Theme::of(dark))
    , current_(Theme::of(dark)) {
    timer_->setSingleShot(false);
    connect(timer_.get(), &core::Timer::timeout, this, &ThemeController::step);
}

ThemeController::~ThemeController() = default;

bool ThemeController::isAnimating() const {
    return timer_->isActive();
}

void ThemeController::setDark(bool dark) {
    // Compared with the target, not the drawn theme, so asking again mid-animation does not
    // restart it.
    if (dark == target_.dark) {
        return;
    }
    from_ = current_;
    target_ = Theme::of(dark);
    startedAt_ = clock_.monotonic();
    timer_->start(kFrame);
}

void ThemeController::jumpTo(bool dark) {
    timer_->stop();
    from_ = target_ = current_ = Theme::of(dark);
    Q_EMIT changed();
}

void ThemeController::step() {
    const auto elapsed = clock_.monotonic() - startedAt_;
    const double t = std::clamp(
        static_cast<double>(elapsed.count()) / static_cast<double>(kAnimation.count()), 0.0, 1.0);
    // After 50 of the 200 ms t is 0.25; at 1 the target is copied as it is.
    if (t >= 1.0) {
        timer_->stop();
        current_ = target_;
    } else {
        current_ = from_.lerp(target_, t);
    }
    Q_EMIT changed();
}

}  // namespace orbelin::ui
