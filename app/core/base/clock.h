#pragma once

#include "core/base/cancel_token.h"
#include "core/base/timestamp.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace orbelin::core {

// A single-shot or repeating timer made by a Clock. Real clocks wrap QTimer (re-armed in
// steps for delays beyond its int range); the virtual clock fires them when tests advance.
// A timer from createTimer() rounds its interval up to the millisecond and may be a few
// percent late; one from createPreciseTimer() keeps the microseconds and is never early.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;

    virtual void start(std::chrono::microseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { singleShot_ = singleShot; }
    bool isSingleShot() const { return singleShot_; }

Q_SIGNALS:
    void timeout();

protected:
    bool singleShot_ = true;
};

// Wall time, monotonic time and timers. Every timer-driven behaviour takes a Clock so
// tests run on virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
    virtual std::chrono::milliseconds monotonic() const = 0;
    // The same time to the microsecond where the clock has it (virtual time moves in whole
    // milliseconds).
    virtual std::chrono::microseconds monotonicPrecise() const { return monotonic(); }
    virtual std::unique_ptr<Timer> createTimer() = 0;
    // For a wait that must end on time (a send rate's spacing): fires within the system's
    // timer slack of its due time, never before it.
    virtual std::unique_ptr<Timer> createPreciseTimer() { return createTimer(); }
};

class SystemClock final : public Clock {
public:
    SystemClock();
    Timestamp now() const override;
    std::chrono::milliseconds monotonic() const override;
    std::chrono::microseconds monotonicPrecise() const override;
    std::unique_ptr<Timer> createTimer() override;
    std::unique_ptr<Timer> createPreciseTimer() override;

private:
    std::chrono::steady_clock::time_point start_;
};

// Virtual time for tests: nothing moves until advance(); due timers fire in time order,
// each at its own due time, and coroutines woken by them run before advance() returns.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(Timestamp start = Timestamp::fromMillis(1'700'000'000'000));
    ~VirtualClock() override;

    Timestamp now() const override;
    std::chrono::milliseconds monotonic() const override { return elapsed_; }
    std::unique_ptr<Timer> createTimer() override;

    void advance(std::chrono::milliseconds delta);
    void setNow(Timestamp wallTime);  // moves the wall clock only, fires nothing
    int activeTimerCount() const;

private:
public:
    struct Impl;

private:
    std::shared_ptr<Impl> shared_;
    std::chrono::milliseconds elapsed_{0};
};

// Waits on the clock. Returns true when the delay passed, false when the token was
// cancelled first (at once when it already is).
QCoro::Task<bool> sleepFor(Clock& clock, std::chrono::milliseconds delay,
                           CancelTokenPtr token = {});

}  // namespace orbelin::core
