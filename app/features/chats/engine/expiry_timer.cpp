/*
 * Keeps one timer on the earliest expiry and calls onDue_ when it is reached; the owner then calls
 * rearm() with the next time.
 */
#include "features/chats/engine/expiry_timer.h"


#include <algorithm>

namespace orbelin::chats {

void ExpiryTimer::rearm(std::optional<core::Timestamp> earliest, core::Timestamp now) {
    if (!stopped_ && earliest != armedAt_) {
        arm(earliest, now);
    }
}

void ExpiryTimer::arm(std::optional<core::Timestamp> at, core::Timestamp now) {
    dropTimer();
    armedAt_ = at;
    if (!at) {
        return;
    }
    // Rounded up, so the timer is not set short of the expiry: 1500 microseconds left give 2 ms, a
    // past time gives 0.
    const qint64 delayMs = std::max<qint64>(0, (at->micros() - now.micros() + 999) / 1000);
    timer_ = clock_.createTimer();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &core::Timer::timeout, timer_.get(), [this] { fire(); });
    timer_->start(std::chrono::milliseconds(delayMs));
}

void ExpiryTimer::fire() {
    // Cleared before the callback, so rearm() can arm the same time again.
    armedAt_.reset();
    if (!stopped_ && onDue_) {
        onDue_();
    }
}

void ExpiryTimer::stop() {
    stopped_ = true;
    armedAt_.reset();
    dropTimer();
}

void ExpiryTimer::dropTimer() {
    // Later, not now: this may run inside the timer's own timeout.
    if (timer_) {
        timer_->stop();
        timer_.release()->deleteLater();
    }
}

}  // namespace orbelin::chats
