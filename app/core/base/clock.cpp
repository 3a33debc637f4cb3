/*
 * Provides real and virtual time behind one timer interface, and a cancellable sleep that works on
 * either. Real timers run on QTimer or the kernel's timer. Virtual timers are slots in a list
 * owned by the clock, which advance() fires in order of due time while it moves the elapsed time
 * forward. The sleep waits on a one-shot that the timer or the cancel token sets, whichever comes
 * first.
 */
#include "core/base/clock.h"

#include "core/base/async/one_shot.h"
#include "core/base/kernel_timer.h"

#include <QtCore/QTimer>

#include <algorithm>
#include <climits>
#include <vector>

namespace orbelin::core {

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// Whole milliseconds, rounded up: the rounding never makes a timer early.
milliseconds roundedUp(microseconds interval) {
    // 1500 µs becomes 2 ms; a negative interval becomes 0.
    return std::chrono::ceil<milliseconds>(std::max(interval, microseconds(0)));
}

// QTimer takes an int of milliseconds; longer delays are served in steps.
class QtTimer final : public Timer {
public:
    explicit QtTimer(Qt::TimerType type = Qt::CoarseTimer) {
        // The inner timer fires once per step even for a repeating timer; onStep does the
        // repeating, because one interval may take several steps.
        timer_.setSingleShot(true);
        timer_.setTimerType(type);
        connect(&timer_, &QTimer::timeout, this, &QtTimer::onStep);
    }

    void start(microseconds interval) override {
        interval_ = roundedUp(interval);
        remaining_ = interval_;
        active_ = true;
        armStep();
    }
    void stop() override {
        active_ = false;
        timer_.stop();
    }
    bool isActive() const override { return active_; }

private:
    void armStep() {
        // A delay of INT_MAX + 5 ms runs as one step of INT_MAX (about 24.8 days) and one of 5 ms.
        const milliseconds step = std::min(remaining_, milliseconds(INT_MAX));
        remaining_ -= step;
        timer_.start(static_cast<int>(step.count()));
    }
    void onStep() {
        if (remaining_ > milliseconds(0)) {
            armStep();
            return;
        }
        if (singleShot_) {
            active_ = false;
        } else {
            // Armed again before timeout() goes out, so a handler that calls stop() or start() has
            // the last word.
            remaining_ = interval_;
            armStep();
        }
        Q_EMIT timeout();
    }

    QTimer timer_;
    milliseconds interval_{0};
    milliseconds remaining_{0};
    bool active_ = false;
};

}  // namespace

SystemClock::SystemClock() : start_(std::chrono::steady_clock::now()) {}

Timestamp SystemClock::now() const {
    return Timestamp::now();
}

milliseconds SystemClock::monotonic() const {
    // Measured on the steady clock from construction, so a change of the system's time does not
    // move it.
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start_);
}

microseconds SystemClock::monotonicPrecise() const {
    return std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - start_);
}

std::unique_ptr<Timer> SystemClock::createTimer() {
    return std::make_unique<QtTimer>();
}

std::unique_ptr<Timer> SystemClock::createPreciseTimer() {
    // Qt's precise timers still count whole milliseconds (and its event loop waits rounded
    // up to them), about half a millisecond late on average; the kernel's timer is not.
    if (std::unique_ptr<Timer> timer = makeKernelTimer()) {
        return timer;
    }
    return std::make_unique<QtTimer>(Qt::PreciseTimer);
}

// ---- virtual time ----

struct VirtualClock::Impl {
    struct Slot {
        // Not owned: the timer's destructor calls stop(), which removes its slot, so no slot
        // points at a deleted timer.
        class VirtualTimer* timer;
        milliseconds due;
        // Breaks ties: timers due at the same time fire in the order they were started.
        std::uint64_t order;
    };
    std::vector<Slot> slots;
    std::uint64_t nextOrder = 0;
    // Points at the clock's own elapsed_, which is why timers hold the Impl only weakly.
    milliseconds* elapsed = nullptr;
    Timestamp start;
    std::chrono::microseconds wallOffset{0};
};

class VirtualTimer final : public Timer {
public:
    explicit VirtualTimer(std::weak_ptr<VirtualClock::Impl> clock) : clock_(std::move(clock)) {}
    ~VirtualTimer() override { stop(); }

    void start(microseconds interval) override {
        // Drops the slot of an earlier start, so a timer has at most one.
        stop();
        auto clock = clock_.lock();
        if (!clock) {
            return;
        }
        interval_ = roundedUp(interval);
        clock->slots.push_back({this, *clock->elapsed + interval_, clock->nextOrder++});
        active_ = true;
    }
    void stop() override {
        active_ = false;
        if (auto clock = clock_.lock()) {
            std::erase_if(clock->slots, [this](const auto& s) { return s.timer == this; });
        }
    }
    bool isActive() const override { return active_; }

    void fire() {
        if (singleShot_) {
            active_ = false;
        } else {
            // Counts from the elapsed time, which advance() has just set to this timer's due time,
            // so repeats do not drift: a 10 ms timer started at 0 and advanced by 35 fires at 10,
            // 20 and 30.
            start(interval_);
        }
        Q_EMIT timeout();
    }

private:
    std::weak_ptr<VirtualClock::Impl> clock_;
    milliseconds interval_{0};
    bool active_ = false;
};

VirtualClock::VirtualClock(Timestamp start) {
    // The impl is shared with the timers (weakly) so a timer outliving the clock is safe.
    auto shared = std::make_shared<Impl>();
    shared->elapsed = &elapsed_;
    shared->start = start;
    shared_ = shared;
}

VirtualClock::~VirtualClock() = default;

Timestamp VirtualClock::now() const {
    return shared_->start.plus(std::chrono::duration_cast<std::chrono::microseconds>(elapsed_) +
                               shared_->wallOffset);
}

void VirtualClock::setNow(Timestamp wallTime) {
    // With a start of 12:00:00 and 5 s elapsed, setting 13:00:00 stores an offset of 59 min 55 s.
    // Timers do not notice, as they run on the elapsed time alone.
    shared_->wallOffset = (wallTime - shared_->start) -
                          std::chrono::duration_cast<std::chrono::microseconds>(elapsed_);
}

std::unique_ptr<Timer> VirtualClock::createTimer() {
    return std::make_unique<VirtualTimer>(shared_);
}

int VirtualClock::activeTimerCount() const {
    return static_cast<int>(shared_->slots.size());
}

void VirtualClock::advance(milliseconds delta) {
    const milliseconds target = elapsed_ + std::max(delta, milliseconds(0));
    for (;;) {
        auto& slots = shared_->slots;
        // Searched afresh each round because a handler may start or stop timers; one it starts
        // that is due by the target still fires in this call.
        auto next = std::min_element(slots.begin(), slots.end(), [](const auto& a, const auto& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == slots.end() || next->due > target) {
            break;
        }
        // Moved before firing, so the handler sees the time at which its timer was due.
        elapsed_ = std::max(elapsed_, next->due);
        VirtualTimer* timer = next->timer;
        // Removed before firing, because a repeating timer adds its next slot inside fire().
        slots.erase(next);
        timer->fire();
    }
    elapsed_ = target;
}

// ---- sleeping ----

namespace {

struct SleepState {
    OneShot<bool> passed;
    std::unique_ptr<Timer> timer;
    CancelToken::Unregister unregister;
};

}  // namespace

// Gives true when the delay has passed and false when the token was cancelled first; an already
// cancelled token returns without creating a timer.
QCoro::Task<bool> sleepFor(Clock& clock, milliseconds delay, CancelTokenPtr token) {
    if (token && token->isCancelled()) {
        co_return false;
    }
    auto state = std::make_shared<SleepState>();
    state->timer = clock.createTimer();
    // The callbacks hold the state weakly: if the waiting coroutine is destroyed, the state and
    // its timer go with it, and a later cancel finds nothing to do.
    std::weak_ptr<SleepState> weak = state;
    auto finish = [weak](bool passed) {
        auto s = weak.lock();
        if (!s || s->passed.isSet()) {
            return;
        }
        // The timer may be the sender of the running signal: delete it later.
        s->timer->stop();
        s->timer.release()->deleteLater();
        if (s->unregister) {
            std::exchange(s->unregister, {})();
        }
        // Must come last: it resumes the sleeping coroutine inside this call, when the timer and
        // the token's callback are already dealt with.
        s->passed.setValue(passed);
    };
    QObject::connect(state->timer.get(), &Timer::timeout, [finish] { finish(true); });
    state->timer->start(delay);
    if (token) {
        state->unregister = token->onCancel([finish](const QString&) { finish(false); });
    }
    const OneShot<bool> passed = state->passed;
    co_return co_await passed;
}

}  // namespace orbelin::core
