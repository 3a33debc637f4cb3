#include "core/base/kernel_timer.h"

#ifdef __linux__

#include <QtCore/QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace orbelin::core {

namespace {

timespec timespecOf(std::chrono::microseconds interval) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval);
    timespec spec{};
    spec.tv_sec = static_cast<time_t>(seconds.count());
    spec.tv_nsec = static_cast<long>((interval - seconds).count() * 1000);
    return spec;
}

class KernelTimer final : public Timer {
public:
    explicit KernelTimer(int fd)
        : fd_(fd), notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
        connect(notifier_.get(), &QSocketNotifier::activated, this, &KernelTimer::onExpired);
    }
    ~KernelTimer() override {
        notifier_.reset();  // the event loop lets go of the descriptor before it closes
        ::close(fd_);
    }

    void start(std::chrono::microseconds interval) override {
        // A zero time would disarm the timer: the shortest wait is one nanosecond.
        const timespec first = timespecOf(std::max(interval, std::chrono::microseconds(0)));
        itimerspec spec{};
        spec.it_value = first.tv_sec == 0 && first.tv_nsec == 0 ? timespec{0, 1} : first;
        if (!singleShot_) {
            spec.it_interval = spec.it_value;
        }
        // Setting the time also forgets an expiry not yet read.
        active_ = ::timerfd_settime(fd_, 0, &spec, nullptr) == 0;
    }
    void stop() override {
        active_ = false;
        const itimerspec disarmed{};
        ::timerfd_settime(fd_, 0, &disarmed, nullptr);
    }
    bool isActive() const override { return active_; }

private:
    void onExpired() {
        std::uint64_t expiries = 0;
        // Nothing to read: the loop saw an expiry that a restart or stop has since replaced.
        if (::read(fd_, &expiries, sizeof expiries) != sizeof expiries || !active_) {
            return;
        }
        if (singleShot_) {
            active_ = false;
        }
        Q_EMIT timeout();
    }

    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool active_ = false;
};

}  // namespace

std::unique_ptr<Timer> makeKernelTimer() {
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<KernelTimer>(fd);
}

}  // namespace orbelin::core

#else

namespace orbelin::core {

std::unique_ptr<Timer> makeKernelTimer() {
    return nullptr;
}

}  // namespace orbelin::core

#endif
