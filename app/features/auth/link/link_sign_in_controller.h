#pragma once

#include "core/api/device_descriptor.h"
#include "core/api/session.h"
#include "core/base/clock.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/merged_notify.h"
#include "features/auth/link/link_code.h"
#include "features/auth/link/link_panel_state.h"

#include <QtCore/QObject>
#include <QtCore/QRandomGenerator>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orbelin::auth {

class LinkApi;

// The computer's side of device linking: fetches a code, shows it, polls it until a phone
// approves it, and rotates it before it runs out. At most one start request and one poll
// per code are in flight; a generation counter drops answers that arrive after "Try
// again", after the approval or after dispose().
class LinkSignInController : public QObject {
    Q_OBJECT
public:
    using DeviceSource = std::function<QCoro::Task<core::DeviceDescriptor>()>;
    using ApprovalHandler = std::function<void(const core::Session&)>;
    // Uniform doubles in [0, 1).
    using RandomSource = std::function<double()>;

    static constexpr std::chrono::seconds startThrottle{20};
    static constexpr std::chrono::seconds rotationAfter{105};
    static constexpr std::chrono::seconds localLifetime{120};
    static constexpr std::chrono::seconds pollInterval{2};

    // `api` and `clock` must outlive the controller. Without a random source it uses a
    // generator of its own.
    LinkSignInController(LinkApi& api, DeviceSource device, ApprovalHandler onApproved,
                         core::Clock& clock, RandomSource random = {}, QObject* parent = nullptr);
    ~LinkSignInController() override;

    const LinkPanelState& panelState() const { return panelState_; }
    const LinkCode* currentCode() const { return current_.get(); }
    const LinkCode* previousCode() const { return previous_.get(); }
    bool isStarting() const { return starting_; }
    bool isFinished() const { return finished_; }
    bool isDisposed() const { return disposed_; }
    std::uint64_t generation() const { return generation_; }

    // A fresh code now, dropping everything in flight ("Try again", after a failed sign-in).
    void restart();
    void dispose();

    // d × (0.8 + 0.4 r).
    std::chrono::microseconds jitter(std::chrono::microseconds d);
    // retryAfter × (1.0 + 0.2 r) when given, else the jitter of the fallback.
    std::chrono::microseconds retryDelay(std::optional<std::chrono::seconds> retryAfter,
                                         std::chrono::microseconds fallback);

Q_SIGNALS:
    // Merged: once per event-loop turn, after any number of panel changes in it.
    void changed();

private:
    using CodePtr = std::shared_ptr<LinkCode>;
    using TimerPtr = std::unique_ptr<core::Timer>;

    QCoro::Task<void> startCode(std::uint64_t gen);
    void onStarted(const QString& code, const QString& pollSecret);
    void onStartFailed(const std::exception_ptr& error);
    void scheduleStart(bool force = false);
    void schedulePoll(bool first = false);
    void pollTick();
    QCoro::Task<void> pollCode(CodePtr code);
    void dropCode(const CodePtr& code);
    void setPanelState(LinkPanelState state);
    void stopTimers();
    void forgetCodes();
    bool isStale(std::uint64_t gen) const;
    TimerPtr makeTimer(std::chrono::microseconds delay, std::function<void()> onFire);
    double random();

    LinkApi& api_;
    DeviceSource device_;
    ApprovalHandler onApproved_;
    core::Clock& clock_;
    RandomSource random_;
    QRandomGenerator generator_;

    LinkPanelState panelState_ = LinkPanelWaiting{};
    CodePtr current_;
    CodePtr previous_;
    TimerPtr pollTimer_;
    TimerPtr rotationTimer_;
    TimerPtr startTimer_;
    std::optional<core::Timestamp> lastStartAt_;
    bool starting_ = false;
    bool disposed_ = false;
    bool finished_ = false;
    std::uint64_t generation_ = 0;
    core::MergedNotify notify_;
    core::TaskScope tasks_;  // last: goes first, while the rest still stands
};

}  // namespace orbelin::auth
