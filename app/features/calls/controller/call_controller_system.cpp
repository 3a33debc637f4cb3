/*
 * Connects the call controller to the system's call UI, to cancels from the far side and to the
 * in-call switches. System UI events enter through onSystemUiEvent, which acts on the current call
 * or starts a task. Shown and accept events go on to openById, which fetches the call unless it
 * already rings here and may then answer it. The switches change their flag and notify before any
 * awaited work, so listeners see the new value at once. Since the controller can go away during an
 * await, resumed code checks a guard first or works from local copies.
 */
#include "core/base/log.h"
#include "features/calls/calls_log.h"
#include "features/calls/controller/call_controller.h"
#include "features/calls/link/call_media.h"
#include "features/calls/net/calls_api.h"

namespace orbelin::calls {

namespace {

// Awaits a step and logs a std::exception instead of passing it on, so one failed step does not
// keep the caller from its next one. Both arguments are taken by value because they must outlive
// the suspension.
QCoro::Task<void> loggedStep(QString what, QCoro::Task<void> step) {
    try {
        co_await std::move(step);
    } catch (const std::exception& error) {
        core::logFailure(lcCalls, QStringLiteral("call: ") + what, error);
    }
}

}  // namespace

QCoro::Task<void> CallController::openById(QString callId, bool accept, bool decline,
                                           std::optional<CallPeer> caller, bool fromSystemUi) {
    if (disposed_) {
        co_return;
    }
    // Taken before the first await: once the scope is gone, the guard is the only thing here that
    // can still be tested without touching a member.
    const auto guard = tasks_.guard();
    const auto isThisIncoming = [this, &callId] {
        return call_ && call_->id == callId && phase_ == CallPhase::incoming;
    };
    const auto endInSystemUi = [this, &callId, fromSystemUi] {
        if (fromSystemUi) {
            systemUiInBackground(systemUi_.end(callId));
        }
    };
    // A call in progress without a record counts as another call too, since its id cannot be
    // compared.
    if (inCall() && (!call_ || call_->id != callId)) {
        endInSystemUi();
        co_return;
    }
    if (!isThisIncoming()) {
        std::optional<CallResponse> response;
        try {
            response = co_await api_.getCall(callId);
        } catch (...) {
            qCDebug(lcCalls).noquote()
                << QStringLiteral("call: api ") + apiFailureText(std::current_exception());
            // The fetch may fail after the controller has gone, and ending the call in the system
            // UI needs its members.
            if (guard) {
                endInSystemUi();
            }
            co_return;
        }
        // The guard is tested first, because reading disposed_ already needs a living controller.
        if (!guard || disposed_) {
            co_return;
        }
        // Asked again because the same call may have started ringing during the fetch; ringing it
        // twice is avoided this way.
        if (!isThisIncoming()) {
            const CallRecord& fetched = response->call;
            if (fetched.state != CallState::ringing || fetched.calleeId != myUserId_ || inCall()) {
                endInSystemUi();
                co_return;
            }
            ring(fetched, caller ? caller : peers_.peerOf(fetched.roomId, fetched.callerId),
                 !fromSystemUi);
        }
    }
    // Sticky: a later open from elsewhere does not clear it, so toggleMute keeps informing the
    // system UI.
    systemUiShown_ = systemUiShown_ || fromSystemUi;
    if (systemUiShown_) {
        holdSocket();
    }
    if (accept) {
        co_await answer();
    } else if (decline) {
        // The parameter decline hides the method of that name, hence the explicit this.
        co_await this->decline();
    }
}

void CallController::onSystemUiEvent(const CallSystemUiEvent& event) {
    if (disposed_ || event.group) {
        return;
    }
    const bool thisCall = call_ && call_->id == event.callId;
    using Kind = CallSystemUiEvent::Kind;
    switch (event.kind) {
        case Kind::incomingShown:
            // The event is copied into the task, as the reference is only good for the duration of
            // this handler.
            tasks_.start(QStringLiteral("call open by id"), [this, event] {
                return openById(event.callId, false, false, event.caller, true);
            });
            break;
        case Kind::timeout:
            if (thisCall && phase_ == CallPhase::incoming) {
                // The generation is read now and handed over by value, so refresh gets the one
                // that was current at the timeout.
                const std::uint64_t gen = generation_;
                tasks_.start(QStringLiteral("call refresh"), [this, gen] { return refresh(gen); });
            }
            break;
        case Kind::mute:
            // Only a real change passes. When toggleMute has set muted_ and the system UI reports
            // the same value back, nothing happens, so the two cannot keep triggering each other.
            if (thisCall && inCall() && event.muted != muted_) {
                muted_ = event.muted;
                notify();
                if (link_) {
                    logged(QStringLiteral("mute"), link_->setMicMuted(muted_));
                }
            }
            break;
        case Kind::ended:
            if (thisCall) {
                hangUp();
            }
            break;
        case Kind::decline:
            if (thisCall) {
                tasks_.start(QStringLiteral("call decline"), [this] { return decline(); });
            } else {
                declineInBackground(event.callId);
            }
            break;
        case Kind::accept:
            tasks_.start(QStringLiteral("call open by id"), [this, event] {
                return openById(event.callId, true, false, std::nullopt, true);
            });
            break;
    }
}

// Returns true when the cancel names the current call, even if that call is past the incoming
// phase and is left running; false means it concerns no call in progress here.
bool CallController::onCallCancelled(const QString& callId, const std::optional<QString>& reason) {
    if (!call_ || call_->id != callId || !inCall()) {
        return false;
    }
    if (phase_ == CallPhase::incoming) {
        const bool elsewhere =
            reason == QLatin1String("answered") || reason == QLatin1String("answered_elsewhere");
        end(std::nullopt, elsewhere ? std::optional(CallProblem::answeredElsewhere) : std::nullopt);
    }
    return true;
}

QCoro::Task<void> CallController::toggleMute() {
    muted_ = !muted_;
    notify();
    // The link and the flag are copied before the first await. The link then stays alive until its
    // step is done, and both steps get the same value even if the user toggles again in between.
    const std::shared_ptr<CallPeerLink> link = link_;
    const bool muted = muted_;
    if (systemUiShown_ && call_) {
        co_await loggedStep(QStringLiteral("system ui"), systemUi_.setMuted(call_->id, muted));
    }
    if (link) {
        co_await loggedStep(QStringLiteral("mute"), link->setMicMuted(muted));
    }
}

QCoro::Task<void> CallController::toggleSpeaker() {
    speakerOn_ = !speakerOn_;
    notify();
    if (link_) {
        co_await loggedStep(QStringLiteral("speaker"), media_.setSpeakerphone(speakerOn_));
    }
}

QCoro::Task<void> CallController::toggleCamera() {
    if (kind_ != CallKind::video) {
        co_return;
    }
    cameraOn_ = !cameraOn_;
    notify();
    if (const std::shared_ptr<CallPeerLink> link = link_) {
        co_await loggedStep(QStringLiteral("camera"), link->setCameraEnabled(cameraOn_));
    }
}

QCoro::Task<void> CallController::switchCamera() {
    if (kind_ != CallKind::video || !cameraOn_) {
        co_return;
    }
    // The chosen side is remembered even without a link or a local video track; only the device
    // switch itself depends on them.
    frontCamera_ = !frontCamera_;
    notify();
    const std::shared_ptr<CallPeerLink> link = link_;
    if (link && link->hasLocalVideoTrack()) {
        co_await loggedStep(QStringLiteral("camera switch"), link->switchCamera());
    }
}

QCoro::Task<void> CallController::hangUpBeforeSignOut() {
    if (!inCall()) {
        co_return;
    }
    // The id is copied before end() runs, because the request below still needs it and call_ may
    // not hold it afterwards.
    const std::optional<QString> id = call_ ? std::optional(call_->id) : std::nullopt;
    end(hangUpReason(), std::nullopt);
    if (!id) {
        co_return;
    }
    // Bound to a local so that nothing after this point goes through the controller, which may be
    // gone while the request is under way.
    CallsPort& api = api_;
    try {
        co_await api.hangUpCall(*id);
    } catch (...) {
        qCDebug(lcCalls).noquote()
            << QStringLiteral("call: api ") + apiFailureText(std::current_exception());
    }
}

}  // namespace orbelin::calls
