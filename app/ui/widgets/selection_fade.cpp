/*
 * Turns a selected flag into a number that eases between 0 and 1. setSelected starts a fade and
 * the repeating timer, step turns elapsed time into linear_, and value works out the eased result
 * only when asked. Changes are announced through onStep_, which must hold a callable.
 */
#include "ui/widgets/selection_fade.h"

#include "core/base/clock.h"
#include "ui/theme/ease_out.h"

#include <algorithm>

namespace orbelin::ui {

namespace {

constexpr std::chrono::milliseconds kFrame{16};

}  // namespace

SelectionFade::SelectionFade(core::Clock& clock, bool selected, std::function<void()> onStep,
                             QObject* parent, std::chrono::milliseconds duration)
    : QObject(parent)
    , clock_(clock)
    , timer_(clock.createTimer())
    , onStep_(std::move(onStep))
    , duration_(duration)
    , from_(selected ? 1 : 0)
    , target_(selected ? 1 : 0)
    , linear_(1) {
    timer_->setSingleShot(false);
    connect(timer_.get(), &core::Timer::timeout, this, &SelectionFade::step);
}

SelectionFade::~SelectionFade() = default;

double SelectionFade::value() const {
    return from_ + (target_ - from_) * easeOut(linear_);
}

void SelectionFade::setSelected(bool selected) {
    const double target = selected ? 1 : 0;
    if (target == target_) {
        return;
    }
    // Read value() before target_ and linear_ change, or a reversal would jump. Deselecting while
    // 0.7 is shown fades from 0.7 to 0 over a full duration.
    from_ = value();
    target_ = target;
    linear_ = 0;
    startedAt_ = clock_.monotonic();
    timer_->start(kFrame);
    onStep_();
}

void SelectionFade::jumpTo(bool selected) {
    from_ = target_ = selected ? 1 : 0;
    linear_ = 1;
    timer_->stop();
    onStep_();
}

void SelectionFade::step() {
    // Progress comes from the clock, not from counting ticks, so late ticks do not stretch the
    // fade: 80 ms into 160 ms gives 0.5.
    linear_ = std::min(
        1.0, double((clock_.monotonic() - startedAt_).count()) / double(duration_.count()));
    if (linear_ >= 1.0) {
        timer_->stop();
    }
    onStep_();
}

}  // namespace orbelin::ui
