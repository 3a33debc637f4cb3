#pragma once

#include "core/base/clock.h"
#include "core/base/timestamp.h"
#include "features/chats/data/store/chat_store.h"

#include <functional>
#include <memory>
#include <optional>

namespace orbelin::chats {

// The one-shot timer at the earliest message expiry of the store. Re-armed only when that
// earliest time changes; stopped for good with the engine.
class ExpiryTimer {
public:
    ExpiryTimer(core::Clock& clock, std::function<void()> onDue)
        : clock_(clock), onDue_(std::move(onDue)) {}
    ~ExpiryTimer() { dropTimer(); }
    ExpiryTimer(const ExpiryTimer&) = delete;
    ExpiryTimer& operator=(const ExpiryTimer&) = delete;

    // Arms the timer for the store's earliest expiry after a sweep at `now`; a timer already
    // armed for that time is kept.
    void rearm(std::optional<core::Timestamp> earliest, core::Timestamp now);
    void stop();
    bool isStopped() const { return stopped_; }
    const std::optional<core::Timestamp>& armedAt() const { return armedAt_; }

private:
    void arm(std::optional<core::Timestamp> at, core::Timestamp now);
    void fire();
    void dropTimer();

    core::Clock& clock_;
    std::function<void()> onDue_;
    std::unique_ptr<core::Timer> timer_;
    std::optional<core::Timestamp> armedAt_;
    bool stopped_ = false;
};

}  // namespace orbelin::chats
