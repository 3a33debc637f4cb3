/*
 * Turns frames from the call socket into steps of the call state machine and runs the offer and
 * answer exchange with the peer. onFrame drops frames that do not fit the current call; peer
 * signals wait in a queue until the link is ready and then pass one at a time through signalChain_
 * to applySignal. The caller alone makes offers and the callee alone answers them, so two offers
 * cannot cross. The flags in negotiation_ remember offers that are unanswered or postponed, and an
 * answer or a returning socket picks them up again. After a wait, the guard and the generation are
 * checked before members are used.
 */
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/state_error.h"
#include "features/calls/calls_log.h"
#include "features/calls/controller/call_controller.h"
#include "features/calls/net/calls_api.h"

namespace orbelin::calls {

using core::Json;
namespace json = core::json;

namespace {

// A missing, non-object or unreadable "call" gives nullopt, so onFrame drops a malformed frame
// instead of throwing.
std::optional<CallRecord> frameCall(const Json& frame) {
    const auto it = frame.find("call");
    if (it == frame.end() || !it->is_object()) {
        return std::nullopt;
    }
    try {
        return CallRecord::fromJson(*it);
    } catch (const std::exception& error) {
        core::logFailure(lcCalls, QStringLiteral("call: bad frame"), error);
        return std::nullopt;
    }
}

// A missing key or a value that is not a string gives an empty string, so callers can compare
// without checking the type first.
QString textAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? json::toQString(*it) : QString();
}

}  // namespace

void CallController::onFrame(const Json& frame) {
    if (disposed_ || !frame.is_object()) {
        return;
    }
    const QString type = textAt(frame, "type");
    if (type == QLatin1String("call.ringing")) {
        const std::optional<CallRecord> c = frameCall(frame);
        // The id check also drops a repeated ring for a call that is already shown or has just
        // ended, as long as call_ still holds it.
        if (!c || c->calleeId != myUserId_ || c->state != CallState::ringing ||
            (call_ && call_->id == c->id)) {
            return;
        }
        ring(*c, peers_.peerOf(c->roomId, c->callerId), true);
    } else if (type == QLatin1String("call.answered")) {
        const std::optional<CallRecord> c = frameCall(frame);
        if (!c || !call_ || call_->id != c->id || !inCall()) {
            return;
        }
        // The caller moves on to connecting through onAnswered. For the callee the same frame
        // means that one of the account's devices has answered.
        if (c->callerId == myUserId_) {
            onAnswered(*c);
            return;
        }
        call_ = *c;
        if (phase_ == CallPhase::incoming) {
            end(std::nullopt, CallProblem::answeredElsewhere);
        } else if (answering_) {
            // This device's own answer is under way and may be the one reported, so the frame is
            // only noted and the call is not ended.
            answeredElsewhereSeen_ = true;
        }
    } else if (type == QLatin1String("call.ring_stop")) {
        const auto it = frame.find("call");
        // Only a callee that is still ringing or answering may be stopped. A late ring_stop must
        // not end a call that is already connected.
        if (it == frame.end() || !it->is_object() || !call_ || textAt(*it, "id") != call_->id ||
            !inCall() || call_->calleeId != myUserId_ ||
            (phase_ != CallPhase::incoming && !answering_)) {
            return;
        }
        const bool elsewhere = textAt(*it, "reason") == QLatin1String("answered_elsewhere");
        end(std::nullopt, elsewhere ? std::optional(CallProblem::answeredElsewhere) : std::nullopt);
    } else if (type == QLatin1String("call.ended")) {
        const std::optional<CallRecord> c = frameCall(frame);
        if (!c || !call_ || call_->id != c->id) {
            return;
        }
        // The final record is stored before end runs, so whoever reads call_ afterwards sees the
        // ended state.
        call_ = *c;
        end(c->endReason, std::nullopt);
    } else if (type == QLatin1String("call.signal")) {
        const auto payload = frame.find("payload");
        if (!call_ || textAt(frame, "callId") != call_->id || !inCall() || payload == frame.end() ||
            !payload->is_object()) {
            return;
        }
        acceptSignal(frame);
    }
}

void CallController::acceptSignal(const Json& frame) {
    if (linkReady_) {
        chainSignal(generation_, frame);
        return;
    }
    // With the limit at 256, the 257th early signal is dropped and logged; later drops are only
    // counted, which keeps a flood out of the log.
    if (static_cast<int>(signalQueue_.size()) >= kMaxQueuedSignals) {
        // The first offer comes first; keeping the oldest keeps it.
        if (droppedSignals_++ == 0) {
            qCDebug(lcCalls) << "call: early signals over" << kMaxQueuedSignals << "dropped";
        }
        return;
    }
    signalQueue_.push_back(frame);
}

void CallController::chainSignal(std::uint64_t gen, Json frame) {
    // Queued now, so the chain keeps arrival order; a temporary lambda inside the co_await
    // below would be destroyed twice by GCC 12.
    auto job = [this, gen, frame = std::move(frame)] {
        return applySignal(gen, frame);
    };
    QCoro::Task<void> applied = signalChain_.run(std::move(job));
    // The frame already has its place in the chain; this task only waits for the result, so that a
    // failing signal is logged and does not reach the caller.
    tasks_.start(QStringLiteral("call signal"),
                 [applied = std::move(applied)]() mutable -> QCoro::Task<void> {
                     try {
                         co_await std::move(applied);
                     } catch (const std::exception& error) {
                         core::logFailure(lcCalls, QStringLiteral("call: signal not applied"),
                                          error);
                     }
                 });
}

bool CallController::sendSignal(const QString& signal, Json payload) {
    if (!call_) {
        return false;
    }
    return signalLink_.send(Json{{"type", "call.signal"},
                                 {"callId", call_->id.toStdString()},
                                 {"signal", signal.toStdString()},
                                 {"payload", std::move(payload)}});
}

// Roles decide what is accepted: the caller ignores "offer" and "restart", the callee ignores
// "answer" and "renegotiate". Unknown signals fall through without effect.
QCoro::Task<void> CallController::applySignal(std::uint64_t gen, Json frame) {
    if (!isCurrent(gen) || !link_) {
        co_return;
    }
    const auto guard = tasks_.guard();
    // A local copy keeps the link alive across the waits below, even if link_ is replaced or
    // cleared meanwhile.
    const std::shared_ptr<CallPeerLink> link = link_;
    const QString signal = textAt(frame, "signal");
    const Json payload = frame["payload"];
    if (signal == QLatin1String("offer")) {
        if (!isCaller()) {
            co_await answerOffer(gen, link, payload);
        }
    } else if (signal == QLatin1String("restart")) {
        if (isCaller()) {
            co_return;
        }
        // The result is not used: when the refresh fails, the callee still answers with the
        // servers it has, as long as the attempt is current.
        co_await refreshIce(gen, link);
        if (guard && isCurrent(gen)) {
            co_await answerOffer(gen, link, payload);
        }
    } else if (signal == QLatin1String("answer")) {
        if (!isCaller()) {
            co_return;
        }
        // Cleared before the answer is applied. offerAgain below would otherwise see an offer
        // still in flight and postpone itself once more.
        negotiation_.restartUnanswered = false;
        negotiation_.reofferUnanswered = false;
        co_await link->acceptAnswer(payload);
        if (guard && isCurrent(gen) && negotiation_.reofferPending) {
            co_await offerAgain(gen);
        }
    } else if (signal == QLatin1String("ice")) {
        co_await link->addRemoteCandidate(payload);
    } else if (signal == QLatin1String("screen")) {
        onPeerScreen(gen, payload);
    } else if (signal == QLatin1String("renegotiate")) {
        if (!isCaller()) {
            co_return;
        }
        // An answer cannot add a media section that the offer lacks, so the caller makes room for
        // the callee's video before it offers.
        co_await link->ensureVideoTransceiver();
        if (guard && isCurrent(gen)) {
            co_await offerAgain(gen);
        }
    }
}

QCoro::Task<void> CallController::answerOffer(std::uint64_t gen, std::shared_ptr<CallPeerLink> link,
                                              Json payload) {
    const auto guard = tasks_.guard();
    const Json answer = co_await link->acceptOffer(std::move(payload));
    if (!guard || !isCurrent(gen)) {
        co_return;
    }
    // If the answer could not be sent, the request stays set and onSocketOnline sends
    // "renegotiate" again.
    if (sendSignal(QStringLiteral("answer"), answer)) {
        negotiation_.renegotiateRequested = false;
    }
}

// Unlike offerAgain, this leaves negotiation_ untouched, so the first offer does not hold back a
// later one. A failure is logged and does not end the call here.
QCoro::Task<void> CallController::sendFirstOffer(std::uint64_t gen) {
    if (!isCurrent(gen) || !link_) {
        co_return;
    }
    const auto guard = tasks_.guard();
    const std::shared_ptr<CallPeerLink> link = link_;
    try {
        const Json offer = co_await link->createOffer(false);
        if (guard && isCurrent(gen)) {
            sendSignal(QStringLiteral("offer"), offer);
        }
    } catch (const std::exception& error) {
        core::logFailure(lcCalls, QStringLiteral("call: offer failed"), error);
    }
}

QCoro::Task<void> CallController::offerAgain(std::uint64_t gen) {
    if (!isCurrent(gen) || !isCaller()) {
        co_return;
    }
    // One offer is in flight at a time. Example: the caller starts sharing while a restart is
    // unanswered, so reofferPending is set; the answer clears restartUnanswered, and applySignal
    // calls this again, which now sends if the phase is active.
    if (phase_ != CallPhase::active || negotiation_.restartUnanswered ||
        negotiation_.reofferUnanswered) {
        negotiation_.reofferPending = true;
        co_return;
    }
    negotiation_.reofferPending = false;
    const auto guard = tasks_.guard();
    try {
        if (!link_) {
            throw core::StateError(QStringLiteral("not connected"));
        }
        const std::shared_ptr<CallPeerLink> link = link_;
        const Json offer = co_await link->createOffer(false);
        if (!guard || !isCurrent(gen)) {
            co_return;
        }
        // The offer counts as unanswered only once it was sent. Offline it becomes pending, and
        // onSocketOnline tries again.
        if (sendSignal(QStringLiteral("offer"), offer)) {
            negotiation_.reofferUnanswered = true;
        } else {
            negotiation_.reofferPending = true;
        }
    } catch (const std::exception& error) {
        core::logFailure(lcCalls, QStringLiteral("call: offer again failed"), error);
    }
}

// Works as a loop: each run makes at most one attempt and then schedules the next through
// restartTimer_, until the phase leaves connecting and reconnecting or the attempt is over.
QCoro::Task<void> CallController::restartIce(std::uint64_t gen) {
    const auto reconnectingPhase = [this] {
        return phase_ == CallPhase::connecting || phase_ == CallPhase::reconnecting;
    };
    if (!isCurrent(gen) || !link_ || !isCaller() || !reconnectingPhase()) {
        co_return;
    }
    const auto guard = tasks_.guard();
    const std::shared_ptr<CallPeerLink> link = link_;
    if (negotiation_.reofferUnanswered) {
        // a renegotiation is in flight: its answer comes first
    } else if (negotiation_.restartUnanswered && !negotiation_.restartSkipped) {
        // An unanswered restart is given one extra round before it is sent again. With 5 s
        // spacing, one sent at 0 s is skipped at about 5 s and repeated at about 10 s.
        negotiation_.restartSkipped = true;
    } else if (signalLink_.isOnline()) {
        try {
            const bool fresh = co_await refreshIce(gen, link);
            if (guard && fresh && isCurrent(gen)) {
                const Json offer = co_await link->createOffer(true);
                if (guard && isCurrent(gen) && sendSignal(QStringLiteral("restart"), offer)) {
                    negotiation_.restartUnanswered = true;
                    negotiation_.restartSkipped = false;
                }
            }
        } catch (const std::exception& error) {
            core::logFailure(lcCalls, QStringLiteral("call: restart failed"), error);
        }
    }
    // Also reached when this round sent nothing, for example offline or after a failure, so the
    // attempts go on.
    if (guard && isCurrent(gen) && reconnectingPhase()) {
        scheduleRestart(kRestartSpacing);
    }
}

// Asks the server for the call and hands any new ICE servers to the link. True means the server
// was reached, the call has not ended and the attempt is still current, even when the response
// held no ICE servers.
QCoro::Task<bool> CallController::refreshIce(std::uint64_t gen,
                                             std::shared_ptr<CallPeerLink> link) {
    if (!isCurrent(gen) || !call_) {
        co_return false;
    }
    const auto guard = tasks_.guard();
    std::optional<CallResponse> response;
    try {
        response = co_await api_.getCall(call_->id);
    } catch (...) {
        qCDebug(lcCalls).noquote()
            << QStringLiteral("call: api ") + apiFailureText(std::current_exception());
        co_return false;
    }
    if (!guard || !isCurrent(gen)) {
        co_return false;
    }
    // The "call.ended" frame may have been missed while the socket was down, so the call is ended
    // from the response.
    if (response->call.state == CallState::ended) {
        call_ = response->call;
        end(response->call.endReason, std::nullopt);
        co_return false;
    }
    applyAnsweredState(response->call);
    if (response->ice) {
        co_await link->setIceConfig(*response->ice);
    }
    co_return guard&& isCurrent(gen);
}

void CallController::onSocketOnline(bool online) {
    if (!online || !inCall() || !call_ || disposed_) {
        return;
    }
    // An offer or its answer may have been lost with the old socket. Clearing the flags lets
    // restartIce and offerAgain send at once instead of waiting for an answer that may never come;
    // the local copy remembers that one was due.
    const bool unanswered = negotiation_.restartUnanswered || negotiation_.reofferUnanswered;
    negotiation_.restartUnanswered = false;
    negotiation_.reofferUnanswered = false;
    const std::uint64_t gen = generation_;
    tasks_.start(QStringLiteral("call refresh"), [this, gen] { return refresh(gen); });
    // The refresh task may already have moved the attempt on by the time start returns.
    if (!isCurrent(gen)) {
        return;
    }
    if (linkReady_ && (phase_ == CallPhase::active || phase_ == CallPhase::reconnecting)) {
        resendScreenState();
        if (negotiation_.renegotiateRequested) {
            sendSignal(QStringLiteral("renegotiate"), Json::object());
        }
        // A lost offer is repeated here only in an active call. While reconnecting, the ICE
        // restart below makes a new offer anyway.
        if (isCaller() &&
            (negotiation_.reofferPending || (unanswered && phase_ == CallPhase::active))) {
            tasks_.start(QStringLiteral("call offer again"),
                         [this, gen] { return offerAgain(gen); });
        }
    }
    if (isCaller() && (phase_ == CallPhase::connecting || phase_ == CallPhase::reconnecting)) {
        // restartIce schedules its own next round, so a timer left running would start a second
        // loop beside it.
        restartTimer_->stop();
        tasks_.start(QStringLiteral("call ice restart"), [this, gen] { return restartIce(gen); });
    }
}

}  // namespace orbelin::calls
