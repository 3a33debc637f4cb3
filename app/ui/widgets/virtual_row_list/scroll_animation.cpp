#include "ui/widgets/virtual_row_list/scroll_animation.h"

#include "core/base/clock.h"

#include <algorithm>

namespace orbelin::ui {

ScrollAnimation::ScrollAnimation(core::Clock& clock, std::function<void(double)> step,
                                 QObject* parent)
    : QObject(parent), clock_(clock), timer_(clock.createTimer()), step_(std::move(step)) {
    timer_->setSingleShot(false);
    connect(timer_.get(), &core::Timer::timeout, this, &ScrollAnimation::tick);
}

ScrollAnimation::~ScrollAnimation() = default;

void ScrollAnimation::start(double from, double to, std::chrono::milliseconds duration) {
    from_ = from;
    to_ = to;
    startedAt_ = clock_.monotonic();
    duration_ = std::max(duration, kFrame);
    if (!timer_->isActive()) {
        timer_->start(kFrame);
    }
}

void ScrollAnimation::stop() {
    timer_->stop();
}

bool ScrollAnimation::isRunning() const {
    return timer_->isActive();
}

void ScrollAnimation::shift(double delta) {
    from_ += delta;
    to_ += delta;
}

void ScrollAnimation::tick() {
    const auto elapsed = clock_.monotonic() - startedAt_;
    const double t = std::clamp(
        static_cast<double>(elapsed.count()) / static_cast<double>(duration_.count()), 0.0, 1.0);
    const double eased = 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t);
    if (t >= 1.0) {
        timer_->stop();
    }
    step_(from_ + (to_ - from_) * eased);
}

}  // namespace orbelin::ui
