// Screen sharing in a call: one side shares at a time, the other acknowledges what it shows.
#include "core/base/clock.h"
#include "core/base/log.h"
#include "features/calls/calls_log.h"
#include "features/calls/controller/call_controller.h"

namespace orbelin::calls {

using core::Json;

// Timeouts are checked against the current state, so one that arrives after the share ended or was
// acknowledged does nothing.
void CallController::connectScreenTimers() {
    connect(screenAckTimer_.get(), &core::Timer::timeout, this, [this] {
        if (disposed_ || screenShare_ != ScreenShare::mine || screenAcked_) {
            return;
        }
        // The far app does not understand "screen": stop rather than share into nothing.
        screenNotSeen_ = true;
        screenNoticeTimer_->start(kScreenNoticeTime);
        // stopScreenShare calls notify itself and leaves screenNotSeen_ alone, so the notice set
        // above reaches the screens together with the stopped state and outlives the share.
        tasks_.start(QStringLiteral("call screen stop"), [this] { return stopScreenShare(); });
    });
    connect(screenNoticeTimer_.get(), &core::Timer::timeout, this, [this] {
        screenNotSeen_ = false;
        if (!disposed_) {
            notify();
        }
    });
}

// Requiring none keeps to one sharer at a time, and also blocks a second press while the first is
// still in starting.
bool CallController::canShareScreen() const {
    return screens_ && screens_->isSupported() && phase_ == CallPhase::active && linkReady_ &&
           link_ && screenShare_ == ScreenShare::none;
}

QCoro::Task<ScreenShareStart> CallController::shareScreen(ScreenShareNotice notice,
                                                          std::optional<QString> sourceId) {
    if (!canShareScreen() || (screens_->needsSourcePicker() && !sourceId)) {
        co_return ScreenShareStart::notNow;
    }
    // The guard tells after a co_await whether the controller still exists. It is tested before
    // isCurrent, because isCurrent reads members.
    const auto guard = tasks_.guard();
    const std::uint64_t gen = generation_;
    const std::shared_ptr<CallPeerLink> link = link_;
    ScreenShareService& screens = *screens_;
    screenShare_ = ScreenShare::starting;
    screenAcked_ = false;
    screenNotSeen_ = false;
    screenNoticeTimer_->stop();
    notify();
    bool renegotiate = false;
    try {
        const bool ok = co_await screens.prepare(std::move(notice));
        if (!guard || !isCurrent(gen)) {
            // The service was prepared for an attempt that is over. screenServicePrepared_ is not
            // set yet, so releaseScreenService would skip it and the release has to be made here.
            if (ok && guard) {
                tasks_.start(QStringLiteral("call screen release"),
                             [&screens] { return screens.release(); });
            } else if (ok) {
                co_await screens.release();  // the service outlives its controller
            }
            co_return ScreenShareStart::notNow;
        }
        if (!ok) {
            // onPeerScreen may have set peer during the wait, so only this attempt's own starting
            // is undone.
            if (screenShare_ == ScreenShare::starting) {
                screenShare_ = ScreenShare::none;
                notify();
            }
            co_return ScreenShareStart::refused;
        }
        // From here on releaseScreenService owes the service one release, whether capture starts,
        // fails or is overtaken by a reset.
        screenServicePrepared_ = true;
        renegotiate = co_await link->startScreenCapture(sourceId);
        if (!guard || !isCurrent(gen)) {
            co_return ScreenShareStart::notNow;
        }
    } catch (const std::exception& error) {
        core::logFailure(lcCalls, QStringLiteral("call: screen not shared"), error);
        if (!guard || !isCurrent(gen)) {
            co_return ScreenShareStart::notNow;
        }
        // When prepare itself threw, the prepared flag is still false and no release is started.
        releaseScreenService();
        if (screenShare_ == ScreenShare::starting) {
            screenShare_ = ScreenShare::none;
            notify();
        }
        co_return ScreenShareStart::failed;
    }
    // onPeerScreen only changes the state when it finds starting. The capture that began in the
    // meantime is undone here, once startScreenCapture has returned.
    if (screenShare_ != ScreenShare::starting) {
        // The other side began to share meanwhile.
        co_await stopScreenCaptureLogged(link);
        if (guard) {
            releaseScreenService();
        }
        co_return ScreenShareStart::notNow;
    }
    screenShare_ = ScreenShare::mine;
    notify();
    if (sourceId) {
        screenSourceSubscription_ =
            connect(&screens, &ScreenShareService::sourceClosed, this,
                    [this, gen, id = *sourceId](const QString& closed) {
                        if (closed == id && isCurrent(gen)) {
                            tasks_.start(QStringLiteral("call screen stop"),
                                         [this] { return stopScreenShare(); });
                        }
                    });
    }
    // Offline the send returns false and the wait is not started, so the share is not stopped for
    // want of an answer to a message that never left. resendScreenState announces it and starts
    // the wait when the socket is back.
    if (sendSignal(QStringLiteral("screen"), Json{{"on", true}})) {
        armScreenAck();
    }
    // Only the caller makes offers. The callee asks for one and keeps renegotiateRequested set
    // until answerOffer has sent an answer, so onSocketOnline can ask again after a break.
    if (renegotiate) {
        if (isCaller()) {
            co_await offerAgain(gen);
        } else {
            negotiation_.renegotiateRequested = true;
            sendSignal(QStringLiteral("renegotiate"), Json::object());
        }
    }
    co_return ScreenShareStart::shared;
}

// The state turns to none before anything is awaited, so a second stop, say from the timer and the
// user together, returns at the first check.
QCoro::Task<void> CallController::stopScreenShare() {
    if (screenShare_ != ScreenShare::mine) {
        co_return;
    }
    const auto guard = tasks_.guard();
    screenShare_ = ScreenShare::none;
    negotiation_.renegotiateRequested = false;
    screenAcked_ = false;
    screenAckTimer_->stop();
    notify();
    sendSignal(QStringLiteral("screen"), Json{{"on", false}});
    if (link_) {
        co_await stopScreenCaptureLogged(link_);
    }
    if (guard) {
        releaseScreenService();
    }
}

QCoro::Task<void> CallController::stopScreenCaptureLogged(std::shared_ptr<CallPeerLink> link) {
    try {
        co_await link->stopScreenCapture();
    } catch (const std::exception& error) {
        core::logFailure(lcCalls, QStringLiteral("call: screen stop"), error);
    }
}

void CallController::onPeerScreen(std::uint64_t gen, const Json& payload) {
    if (core::json::isTrue(payload, "ack")) {
        if (screenShare_ == ScreenShare::mine && !screenAcked_) {
            screenAcked_ = true;
            screenAckTimer_->stop();
            notify();
        }
        return;
    }
    if (core::json::isTrue(payload, "on")) {
        // Example: both sides are in mine and each receives the other's "on". The callee switches
        // to peer and acknowledges; the caller matches neither branch, stays in mine and sends no
        // acknowledgement.
        if (screenShare_ == ScreenShare::mine && !isCaller()) {
            // Both pressed share at once: the caller's screen wins.
            screenShare_ = ScreenShare::peer;
            negotiation_.renegotiateRequested = false;
            screenAcked_ = false;
            screenAckTimer_->stop();
            notify();
            if (link_) {
                tasks_.start(QStringLiteral("call screen stop"),
                             [this, link = link_] { return stopScreenCaptureLogged(link); });
            }
            releaseScreenService();
        } else if (screenShare_ == ScreenShare::none || screenShare_ == ScreenShare::starting) {
            screenShare_ = ScreenShare::peer;
            notify();
        }
        // A repeated "on" changes no state but is acknowledged again, because the sender repeats
        // it after a reconnect and may have missed the first answer.
        if (screenShare_ == ScreenShare::peer && isCurrent(gen)) {
            sendSignal(QStringLiteral("screen"), Json{{"ack", true}});
        }
    } else if (screenShare_ == ScreenShare::peer) {
        screenShare_ = ScreenShare::none;
        notify();
    }
    // The reply carries no "ask", so the two sides cannot keep asking each other in a loop.
    if (core::json::isTrue(payload, "ask") && isCurrent(gen)) {
        sendSignal(QStringLiteral("screen"), Json{{"on", screenShare_ == ScreenShare::mine}});
    }
}

void CallController::armScreenAck() {
    screenAckTimer_->start(kScreenAckWait);
}

// Signals may be lost while the socket is down, so both sides state their side and ask for the
// other's. An unacknowledged share gets a full new wait: if the socket returns 4 s into the 5 s,
// the peer has 5 s again, not 1 s.
void CallController::resendScreenState() {
    const bool mine = screenShare_ == ScreenShare::mine;
    if (sendSignal(QStringLiteral("screen"), Json{{"on", mine}, {"ask", true}}) && mine &&
        !screenAcked_) {
        screenAckTimer_->stop();
        armScreenAck();
    }
}

void CallController::releaseScreenService() {
    QObject::disconnect(screenSourceSubscription_);
    if (screenServicePrepared_ && screens_) {
        // Cleared before the task starts, so repeated calls release once per successful prepare.
        // The task captures the service rather than this, as the service outlives the controller.
        screenServicePrepared_ = false;
        ScreenShareService& screens = *screens_;
        tasks_.start(QStringLiteral("call screen release"), [&screens]() -> QCoro::Task<void> {
            try {
                co_await screens.release();
            } catch (const std::exception& error) {
                core::logFailure(lcCalls, QStringLiteral("call: screen capture"), error);
            }
        });
    }
}

// Clears local state only: the peer gets no signal and notify is not called.
void CallController::resetScreenShare() {
    screenShare_ = ScreenShare::none;
    negotiation_.renegotiateRequested = false;
    negotiation_.reofferPending = false;
    screenAcked_ = false;
    screenAckTimer_->stop();
    screenNotSeen_ = false;
    screenNoticeTimer_->stop();
    releaseScreenService();
}

}  // namespace orbelin::calls
