/*
 * Runs one call at a time as a state machine, from outgoing or incoming through connecting and
 * active to ended and back to idle. reset() opens an attempt and end() closes it, and both raise
 * generation_; coroutines and link callbacks keep the number they started with and stop when
 * isCurrent() no longer accepts it. After an await, the task guard is tested before members are
 * touched, since the controller itself may be gone. Media is opened first, then the server is
 * asked, then connectLink() builds the peer and lets queued signals through.
 */
#include "features/calls/controller/call_controller.h"

#include "core/api/api_error.h"
#include "core/base/clock.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/calls/calls_log.h"
#include "features/calls/link/call_media.h"
#include "features/calls/link/media_capture.h"
#include "features/calls/net/calls_api.h"

namespace orbelin::calls {

using core::Json;
namespace json = core::json;

namespace {

// Rethrows to learn the type. An error that is not an ApiError gives none, which equals no code
// text, so callers can compare without a check.
std::optional<QString> apiCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const core::ApiError& api) {
        return api.code();
    } catch (...) {
        return std::nullopt;
    }
}

void logApiFailure(const std::exception_ptr& error) {
    qCDebug(lcCalls).noquote() << QStringLiteral("call: api ") + apiFailureText(error);
}

}  // namespace

CallController::CallController(CallControllerPorts ports, qint64 myUserId, core::Clock& clock,
                               QObject* parent)
    : QObject(parent)
    , api_(ports.api)
    , signalLink_(ports.transport)
    , media_(ports.media)
    , systemUi_(ports.systemUi)
    , peers_(std::move(ports.peers))
    , myUserId_(myUserId)
    , clock_(clock)
    , startedAt_(clock.now())
    , screens_(ports.screens)
    , ringTimer_(clock.createTimer())
    , connectTimer_(clock.createTimer())
    , restartTimer_(clock.createTimer())
    , idleTimer_(clock.createTimer())
    , screenAckTimer_(clock.createTimer())
    , screenNoticeTimer_(clock.createTimer())
    , notifier_(this, [this] { Q_EMIT changed(); })
    , tasks_(QStringLiteral("CallController"), lcCalls) {
    connect(ringTimer_.get(), &core::Timer::timeout, this, [this] {
        // Uses the generation stored when the check was scheduled, so a check that belongs to an
        // earlier attempt is recognised as stale.
        const std::uint64_t gen = ringTimerGen_;
        tasks_.start(QStringLiteral("call ring check"), [this, gen] { return ringCheck(gen); });
    });
    connect(connectTimer_.get(), &core::Timer::timeout, this, [this] {
        if (!inCall()) {
            return;
        }
        const std::optional<QString> id = call_ ? std::optional(call_->id) : std::nullopt;
        // The call ends locally first and the server is told afterwards, so the user does not wait
        // for the request. Without an id there is nothing to report.
        end(CallEndReason::failed, CallProblem::failed);
        if (id) {
            hangUpInBackground(*id);
        }
    });
    connect(restartTimer_.get(), &core::Timer::timeout, this, [this] {
        const std::uint64_t gen = generation_;
        tasks_.start(QStringLiteral("call ice restart"), [this, gen] { return restartIce(gen); });
    });
    connect(idleTimer_.get(), &core::Timer::timeout, this, [this] {
        // An ended call keeps its record, peer and reason until this timer fires. The phase check
        // stops it from wiping a call that has begun since.
        if (phase_ != CallPhase::ended) {
            return;
        }
        phase_ = CallPhase::idle;
        call_.reset();
        peer_.reset();
        endReason_.reset();
        problem_.reset();
        connectedAt_.reset();
        if (!disposed_) {
            notify();
        }
    });
    connectScreenTimers();
    subscriptions_.push_back(connect(&ports.transport, &CallSignalTransport::callFrame, this,
                                     [this](const Json& frame) { onFrame(frame); }));
    // Kept as a member because the connection below lasts only as long as this object.
    onlineChanges_ = signalLink_.onlineChanges();
    subscriptions_.push_back(connect(onlineChanges_.get(), &OnlineChanges::changed, this,
                                     [this](bool online) { onSocketOnline(online); }));
    subscriptions_.push_back(connect(&systemUi_, &CallSystemUi::eventReported, this,
                                     [this](const CallSystemUiEvent& e) { onSystemUiEvent(e); }));
}

CallController::~CallController() {
    dispose();
}

bool CallController::isCaller() const {
    // Before startCall() has answered there is no record to compare with, so the outgoing phase
    // decides.
    return call_ ? call_->callerId == myUserId_ : phase_ == CallPhase::outgoing;
}

void CallController::notify() {
    notifier_.notifyLater();
}

// Safe to repeat: the destructor calls it again after an explicit call, and the flag makes the
// second run do nothing.
void CallController::dispose() {
    if (disposed_) {
        return;
    }
    if (inCall()) {
        // Must come before the idle timer is stopped below, because ending a call starts that
        // timer.
        hangUp();
    }
    disposed_ = true;
    cancelAttemptTimers();
    idleTimer_->stop();
    screenAckTimer_->stop();
    screenNoticeTimer_->stop();
    QObject::disconnect(screenSourceSubscription_);
    for (const auto& c : subscriptions_) {
        disconnect(c);
    }
    subscriptions_.clear();
    for (const auto& c : linkSubscriptions_) {
        disconnect(c);
    }
    linkSubscriptions_.clear();
    onlineChanges_.reset();
}

// Stops only the timers of the present attempt; the idle and screen timers have their own stops.
void CallController::cancelAttemptTimers() {
    ringTimer_->stop();
    connectTimer_->stop();
    restartTimer_->stop();
}

// Starts a new attempt from a clean state and returns its generation, which the caller passes to
// each later step. Callers check inCall() first, as a link still held in link_ is not closed here.
std::uint64_t CallController::reset(CallPhase phase, CallKind kind, std::optional<CallPeer> peer) {
    cancelAttemptTimers();
    idleTimer_->stop();
    // From here on, coroutines of the previous attempt fail isCurrent() and leave the new state
    // alone.
    ++generation_;
    phase_ = phase;
    startedAt_ = clock_.now();
    kind_ = kind;
    peer_ = std::move(peer);
    call_.reset();
    linkReady_ = false;
    negotiation_ = Negotiation{};
    systemUiShown_ = false;
    muted_ = false;
    // A video call starts with speaker and camera on, a voice call with both off.
    speakerOn_ = cameraOn_ = kind == CallKind::video;
    frontCamera_ = true;
    resetScreenShare();
    connectedAt_.reset();
    endReason_.reset();
    problem_.reset();
    signalQueue_.clear();
    notify();
    return generation_;
}

void CallController::holdSocket() {
    // Several steps of one call ask for the socket. The flag turns them into a single hold, which
    // end() matches with a single release.
    if (!socketHeld_) {
        socketHeld_ = true;
        signalLink_.holdConnection(true);
    }
}

void CallController::hangUpInBackground(const QString& callId) {
    tasks_.start(QStringLiteral("call hang-up"), [this, callId]() -> QCoro::Task<void> {
        CallsPort& api = api_;  // the request outlives a disposed controller
        try {
            co_await api.hangUpCall(callId);
        } catch (...) {
            logApiFailure(std::current_exception());
        }
    });
}

void CallController::declineInBackground(const QString& callId) {
    tasks_.start(QStringLiteral("call decline"), [this, callId]() -> QCoro::Task<void> {
        CallsPort& api = api_;
        try {
            co_await api.declineCall(callId);
        } catch (...) {
            logApiFailure(std::current_exception());
        }
    });
}

// A QCoro task runs up to its first suspension as soon as it is created, so the step has already
// begun when it is passed in. This only waits for it and logs a failure, which never reaches the
// call's state.
void CallController::logged(const QString& what, QCoro::Task<void> step) {
    tasks_.start(QStringLiteral("call ") + what,
                 [what, step = std::move(step)]() mutable -> QCoro::Task<void> {
                     try {
                         co_await std::move(step);
                     } catch (const std::exception& error) {
                         core::logFailure(lcCalls, QStringLiteral("call: ") + what, error);
                     }
                 });
}

void CallController::systemUiInBackground(QCoro::Task<void> step) {
    logged(QStringLiteral("system ui"), std::move(step));
}

void CallController::closeLinkInBackground(std::shared_ptr<CallPeerLink> link) {
    tasks_.start(QStringLiteral("call link close"), [link]() -> QCoro::Task<void> {
        try {
            co_await link->close();
        } catch (const std::exception& error) {
            core::logFailure(lcCalls, QStringLiteral("call: close"), error);
        }
    });
}

// Opens the media before asking the server, so a refused microphone or camera does not make the
// other side ring. A call or disposal already under way makes it return without effect.
QCoro::Task<void> CallController::startOutgoingCall(CallKind kind, CallPeer peer, qint64 roomId) {
    if (inCall() || disposed_) {
        co_return;
    }
    const auto guard = tasks_.guard();
    const std::uint64_t gen = reset(CallPhase::outgoing, kind, std::move(peer));
    holdSocket();
    const std::shared_ptr<CallPeerLink> link = co_await openMedia(gen, kind, std::nullopt);
    // No link means that openMedia() has already ended the attempt or found it stale, so nothing
    // is left to undo.
    if (!guard || !link) {
        co_return;
    }
    std::optional<CallResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await api_.startCall(roomId, kind);
    } catch (...) {
        // Kept for later so that the guard is tested before the error handling touches any member.
        failure = std::current_exception();
    }
    if (!guard) {
        co_return;
    }
    if (failure) {
        // The attempt was ended while the request ran, and as the request failed there is no call
        // id to hang up.
        if (!isCurrent(gen)) {
            co_return;
        }
        if (apiCode(failure) == QLatin1String("BUSY")) {
            end(CallEndReason::busy, CallProblem::busy);
        } else {
            logApiFailure(failure);
            end(std::nullopt, callProblemFromError(failure));
        }
        co_return;
    }
    // The user hung up before the id was known, so end() had nothing to report. The call that the
    // server has just created is hung up here instead.
    if (!isCurrent(gen)) {
        hangUpInBackground(response->call.id);
        co_return;
    }
    // Set before connectLink(), which needs the id to hang up if the link cannot be built.
    call_ = response->call;
    co_await connectLink(gen, link, response->ice);
    // connectLink() returns nothing; when it fails it has ended the call, which shows as a changed
    // generation.
    if (!guard || !isCurrent(gen)) {
        co_return;
    }
    systemUiShown_ = true;
    systemUiInBackground(systemUi_.startOutgoing(*call_, peer_));
    scheduleRingCheck(gen, kFirstRingCheck);
    notify();
}

// Shows an incoming call. While another call is in progress the new one is ignored here, without a
// reply to the server.
void CallController::ring(CallRecord call, std::optional<CallPeer> peer, bool system) {
    if (inCall() || disposed_) {
        return;
    }
    if (!peer) {
        peer = CallPeer{call.callerId, std::nullopt, std::nullopt, false};
    }
    const std::uint64_t gen = reset(CallPhase::incoming, call.kind, std::move(peer));
    call_ = std::move(call);
    // With the system UI the socket is held while it still rings; with the in-app prompt answer()
    // takes the hold.
    if (system && !systemUi_.usesInAppPrompt()) {
        systemUiShown_ = true;
        holdSocket();
        systemUiInBackground(
            systemUi_.showIncoming(IncomingCallInfo{*call_, peer_->displayName, peer_->avatarUrl}));
    }
    scheduleRingCheck(gen, kFirstRingCheck);
    notify();
}

void CallController::scheduleRingCheck(std::uint64_t gen, std::chrono::milliseconds delay) {
    ringTimerGen_ = gen;
    ringTimer_->start(delay);
}

// Asks the server for the state while the call rings, then either stops at the limit or schedules
// itself again. refresh() can end the call or move it on, so generation and phase are both checked
// after it.
QCoro::Task<void> CallController::ringCheck(std::uint64_t gen) {
    const auto guard = tasks_.guard();
    co_await refresh(gen);
    if (!guard || !isCurrent(gen)) {
        co_return;
    }
    if (phase_ != CallPhase::outgoing && phase_ != CallPhase::incoming) {
        co_return;
    }
    // Measured from reset(), so the time spent opening media and starting the call counts too.
    if (clock_.now() - startedAt_ >= kRingLimit) {
        const bool outgoing = phase_ == CallPhase::outgoing;
        end(CallEndReason::missed, std::nullopt);
        // Only the calling side reports the timeout. The phase was read before end() overwrote it,
        // while call_ is still set, as end() does not clear it.
        if (outgoing && call_) {
            hangUpInBackground(call_->id);
        }
        co_return;
    }
    scheduleRingCheck(gen, kRingCheckAgain);
}

QCoro::Task<void> CallController::answer() {
    if (phase_ != CallPhase::incoming || !call_ || disposed_) {
        co_return;
    }
    const auto guard = tasks_.guard();
    const std::uint64_t gen = generation_;
    // Changed before the first await, so a second answer() during the wait fails the phase check
    // and returns.
    phase_ = CallPhase::connecting;
    // Until the server confirms the answer, lost media declines the call instead of hanging it up.
    answering_ = true;
    answeredElsewhereSeen_ = false;
    holdSocket();
    notify();
    // Given the call id, openMedia() also declines the call on the server if the media cannot be
    // opened.
    const std::shared_ptr<CallPeerLink> link = co_await openMedia(gen, kind_, call_->id);
    if (!guard || !link) {
        co_return;
    }
    const bool online = co_await waitForSocket(gen);
    if (!guard) {
        co_return;
    }
    if (!online || !isCurrent(gen)) {
        // waitForSocket() also gives false when the call has ended meanwhile. Only a call that is
        // still current is declined and shown as a network problem; an ended one has been dealt
        // with.
        if (isCurrent(gen)) {
            declineInBackground(call_->id);
            end(std::nullopt, CallProblem::network);
        }
        co_return;
    }
    const QString callId = call_->id;
    std::optional<CallResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await api_.answerCall(callId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) {
        co_return;
    }
    if (failure) {
        if (!isCurrent(gen)) {
            co_return;
        }
        answering_ = false;
        const std::optional<QString> code = apiCode(failure);
        logApiFailure(failure);
        // With these two codes the server has no ringing call left for this user, so no hang-up is
        // sent. "Answered elsewhere" needs both CALL_STATE and the flag seen during this attempt;
        // otherwise the call ends without a problem text.
        if (code == QLatin1String("CALL_STATE") || code == QLatin1String("CALL_NOT_FOUND")) {
            const bool elsewhere = code == QLatin1String("CALL_STATE") && answeredElsewhereSeen_;
            end(std::nullopt,
                elsewhere ? std::optional(CallProblem::answeredElsewhere) : std::nullopt);
        } else {
            // After other errors the server may have taken the answer although the reply was lost,
            // so it is told to end the call.
            hangUpInBackground(callId);
            end(std::nullopt, callProblemFromError(failure));
        }
        co_return;
    }
    // The call ended here while the answer was on its way, and the server now counts it as
    // answered.
    if (!isCurrent(gen)) {
        hangUpInBackground(callId);
        co_return;
    }
    answering_ = false;
    call_ = response->call;
    co_await connectLink(gen, link, response->ice);
    if (!guard || !isCurrent(gen)) {
        co_return;
    }
    armConnectTimeout();
    // A call answered in the in-app prompt has not been shown to the system UI yet, so it is
    // entered there now; one that rang there is not entered twice.
    if (!systemUiShown_) {
        systemUiShown_ = true;
        systemUiInBackground(systemUi_.startOutgoing(*call_, peer_));
    }
}

// Waits until the socket is online, the time limit passes or the call ends, whichever comes first;
// only the first gives true. There is no suspension between the online check and the subscription,
// so no change falls in between.
QCoro::Task<bool> CallController::waitForSocket(std::uint64_t gen) {
    if (signalLink_.isOnline()) {
        co_return true;
    }
    core::OneShot<bool> outcome;
    const std::unique_ptr<OnlineChanges> watch = signalLink_.onlineChanges();
    if (watch) {
        connect(watch.get(), &OnlineChanges::changed, watch.get(), [outcome](bool online) mutable {
            if (online) {
                outcome.setValue(true);
            }
        });
    }
    const std::unique_ptr<core::Timer> timer = clock_.createTimer();
    // The timer is also the context object, so this connection goes away with the coroutine's
    // locals.
    connect(timer.get(), &core::Timer::timeout, timer.get(),
            [outcome]() mutable { outcome.setValue(false); });
    // A call that ends meanwhile stops the wait too.
    const QMetaObject::Connection ended =
        connect(this, &CallController::changed, timer.get(), [this, gen, outcome]() mutable {
            // changed() is emitted for other updates as well, so only a stale generation stops the
            // wait.
            if (!isCurrent(gen)) {
                outcome.setValue(false);
            }
        });
    timer->start(kSocketWait);
    const bool online = co_await outcome;
    co_return online;
}

QCoro::Task<void> CallController::decline() {
    if (phase_ != CallPhase::incoming || !call_) {
        co_return;
    }
    const QString id = call_->id;
    // Ends the local call before the request, so the prompt closes at once even if the server is
    // slow or fails.
    end(CallEndReason::declined, std::nullopt);
    CallsPort& api = api_;
    try {
        co_await api.declineCall(id);
    } catch (...) {
        logApiFailure(std::current_exception());
    }
}

CallEndReason CallController::hangUpReason() const {
    // Depends on the present phase, so it must be read before end() sets it to ended.
    return phase_ == CallPhase::outgoing   ? CallEndReason::cancelled
           : phase_ == CallPhase::incoming ? CallEndReason::declined
                                           : CallEndReason::hangup;
}

void CallController::hangUp() {
    if (!inCall()) {
        return;
    }
    // Empty while startCall() is still running; startOutgoingCall() then hangs up when the reply
    // brings the id.
    const std::optional<QString> id = call_ ? std::optional(call_->id) : std::nullopt;
    end(hangUpReason(), std::nullopt);
    if (id) {
        hangUpInBackground(*id);
    }
}

// Returns the open link, or null once the failure has been handled. With declineCallId set, a
// failure also declines that call and ends it as declined; without it, the call ends with a
// problem but no reason.
QCoro::Task<std::shared_ptr<CallPeerLink>> CallController::openMedia(
    std::uint64_t gen, CallKind kind, std::optional<QString> declineCallId) {
    const auto guard = tasks_.guard();
    std::shared_ptr<CallPeerLink> link;
    std::exception_ptr failure;
    try {
        link = co_await media_.openLink(kind == CallKind::video);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) {
        co_return std::shared_ptr<CallPeerLink>();  // the link's destructor releases what it holds
    }
    // This link was never stored in link_, so end() could not close it and it has to be closed
    // here.
    if (link && !isCurrent(gen)) {
        closeLinkInBackground(std::move(link));
        co_return std::shared_ptr<CallPeerLink>();
    }
    if (failure || !link) {
        // Rethrown to tell a refused permission from other failures. A null link without an
        // exception counts as a media problem.
        bool denied = false;
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
        } catch (const MediaPermissionDenied&) {
            denied = true;
        } catch (const std::exception& error) {
            core::logFailure(lcCalls, QStringLiteral("call: media not opened"), error);
        } catch (...) {
        }
        if (isCurrent(gen)) {
            if (declineCallId) {
                declineInBackground(*declineCallId);
            }
            end(declineCallId ? std::optional(CallEndReason::declined) : std::nullopt,
                denied ? CallProblem::permission : CallProblem::media);
        }
        co_return std::shared_ptr<CallPeerLink>();
    }
    // From here on end() finds the link and closes it.
    link_ = link;
    logged(QStringLiteral("speaker"), media_.setSpeakerphone(speakerOn_));
    // reset() cleared the mute and turned the camera on for video, so these branches run only when
    // a setting was changed while the link was opening.
    if (muted_) {
        logged(QStringLiteral("mute"), link->setMicMuted(true));
    }
    if (kind == CallKind::video && !cameraOn_) {
        logged(QStringLiteral("camera"), link->setCameraEnabled(false));
    }
    co_return link;
}

// Builds the peer connection on an open link. If that fails while the attempt is current, it ends
// the call and tells the server, so callers only need to check the generation afterwards.
QCoro::Task<void> CallController::connectLink(std::uint64_t gen, std::shared_ptr<CallPeerLink> link,
                                              std::optional<IceConfig> ice) {
    const auto guard = tasks_.guard();
    if (!ice) {
        const std::optional<QString> id = call_ ? std::optional(call_->id) : std::nullopt;
        end(std::nullopt, CallProblem::unavailable);
        if (id) {
            hangUpInBackground(*id);
        }
        co_return;
    }
    holdSocket();
    // Connected before createPeer(), so that candidates and states reported during its creation
    // are not lost.
    linkSubscriptions_.push_back(
        connect(link.get(), &CallPeerLink::candidate, this, [this, gen](const Json& candidate) {
            if (isCurrent(gen)) {
                sendSignal(QStringLiteral("ice"), candidate);
            }
        }));
    linkSubscriptions_.push_back(connect(link.get(), &CallPeerLink::linkState, this,
                                         [this, gen](CallLink state) { onLinkState(gen, state); }));
    linkSubscriptions_.push_back(connect(link.get(), &CallPeerLink::mediaLost, this,
                                         [this, gen](MediaLoss loss) { onMediaLost(gen, loss); }));
    try {
        co_await link->createPeer(*ice);
    } catch (const std::exception& error) {
        core::logFailure(lcCalls, QStringLiteral("call: not connected"), error);
        if (guard && isCurrent(gen)) {
            const std::optional<QString> id = call_ ? std::optional(call_->id) : std::nullopt;
            end(std::nullopt, CallProblem::failed);
            if (id) {
                hangUpInBackground(*id);
            }
        }
        co_return;
    }
    if (!guard || !isCurrent(gen)) {
        co_return;
    }
    // Set before the queued work below is released, because an answer that arrives from now on can
    // start the first offer directly.
    linkReady_ = true;
    if (link_ == link && speakerOn_) {
        logged(QStringLiteral("speaker"), media_.setSpeakerphone(true));
    }
    std::vector<Json> early;
    // Swapped into a local so that the queue is already empty while its frames are passed on, in
    // the order they came.
    early.swap(signalQueue_);
    for (Json& frame : early) {
        chainSignal(gen, std::move(frame));
    }
    // The other side answered before the link was ready, and onAnswered() left the first offer to
    // this point.
    if (negotiation_.offerPending) {
        negotiation_.offerPending = false;
        tasks_.start(QStringLiteral("call first offer"),
                     [this, gen] { return sendFirstOffer(gen); });
    }
}

void CallController::onAnswered(const CallRecord& call) {
    call_ = call;
    // A repeated report of the answer only updates the record, as the phase has already moved on.
    // This keeps the first offer from being sent twice.
    if (phase_ != CallPhase::outgoing) {
        return;
    }
    phase_ = CallPhase::connecting;
    armConnectTimeout();
    notify();
    // Either this branch or the end of connectLink() sends the first offer, whichever of the
    // answer and the link comes second.
    if (linkReady_) {
        const std::uint64_t gen = generation_;
        tasks_.start(QStringLiteral("call first offer"),
                     [this, gen] { return sendFirstOffer(gen); });
    } else {
        negotiation_.offerPending = true;
    }
}

// Applies an active state only to the call at hand. The caller goes on to connect, while a
// receiver that still rings learns that another device answered and ends without a hang-up, since
// the call goes on there. A receiver that is already connecting is left alone.
void CallController::applyAnsweredState(const CallRecord& call) {
    if (call.state != CallState::active || !call_ || call_->id != call.id) {
        return;
    }
    if (call.callerId == myUserId_) {
        onAnswered(call);
    } else if (phase_ == CallPhase::incoming) {
        call_ = call;
        end(std::nullopt, CallProblem::answeredElsewhere);
    }
}

QCoro::Task<void> CallController::refresh(std::uint64_t gen) {
    if (!isCurrent(gen) || !call_) {
        co_return;
    }
    const auto guard = tasks_.guard();
    std::optional<CallResponse> response;
    try {
        response = co_await api_.getCall(call_->id);
    } catch (...) {
        // A failed check changes nothing: the call keeps ringing and ringCheck() tries again until
        // the limit.
        logApiFailure(std::current_exception());
        co_return;
    }
    if (!guard || !isCurrent(gen)) {
        co_return;
    }
    if (response->call.state == CallState::ended) {
        // Stored before end(), so the ended state shows the server's final record along with its
        // reason.
        call_ = response->call;
        end(response->call.endReason, std::nullopt);
        co_return;
    }
    applyAnsweredState(response->call);
}

void CallController::armConnectTimeout() {
    // A running deadline is not moved, so a link that keeps dropping cannot postpone the timeout.
    // onLinkState() stops it on connection.
    if (!connectTimer_->isActive()) {
        connectTimer_->start(kConnectTimeout);
    }
}

void CallController::scheduleRestart(std::chrono::milliseconds delay) {
    // A restart that is already waiting keeps its time, even if a later request asks for a shorter
    // delay.
    if (!restartTimer_->isActive()) {
        restartTimer_->start(delay);
    }
}

void CallController::onLinkState(std::uint64_t gen, CallLink state) {
    if (!isCurrent(gen)) {
        return;
    }
    switch (state) {
        case CallLink::disconnected:
        case CallLink::failed:
            // The new phase also satisfies the next condition, so a drop in an active call starts
            // the timeout in the same pass.
            if (phase_ == CallPhase::active) {
                phase_ = CallPhase::reconnecting;
                notify();
            }
            if (phase_ == CallPhase::connecting || phase_ == CallPhase::reconnecting) {
                armConnectTimeout();
                // Only the caller restarts the connection, which keeps both sides from sending
                // offers at the same time.
                if (isCaller()) {
                    // A failed link restarts after 0 ms; a disconnected one waits for
                    // kRestartSpacing, as it may recover without help.
                    scheduleRestart(state == CallLink::failed ? std::chrono::milliseconds(0)
                                                              : kRestartSpacing);
                }
            }
            break;
        case CallLink::connected:
            connectTimer_->stop();
            restartTimer_->stop();
            if (phase_ == CallPhase::connecting || phase_ == CallPhase::reconnecting) {
                phase_ = CallPhase::active;
            }
            // Must come before connectedAt_ is set below. After a reconnection the time is already
            // there, so the system UI is not told again and the duration still counts from the
            // first connection.
            if (!connectedAt_ && call_) {
                systemUiInBackground(systemUi_.setConnected(call_->id));
            }
            if (!connectedAt_) {
                connectedAt_ = clock_.now();
            }
            if (speakerOn_) {
                logged(QStringLiteral("speaker"), media_.setSpeakerphone(true));
            }
            notify();
            // An offer that had to be put off is sent now that the link is up.
            if (negotiation_.reofferPending) {
                tasks_.start(QStringLiteral("call offer again"),
                             [this, gen] { return offerAgain(gen); });
            }
            break;
        case CallLink::connecting:
            break;
    }
}

// Media that stopped mid-call ends the call as a capture failure does, and the server is told
// so the other side does not wait for a connection that cannot carry anything. A failed
// screen only ends the share.
void CallController::onMediaLost(std::uint64_t gen, MediaLoss loss) {
    if (!isCurrent(gen) || !inCall()) {
        return;
    }
    if (loss == MediaLoss::screen) {
        tasks_.start(QStringLiteral("call screen stop"), [this] { return stopScreenShare(); });
        return;
    }
    const std::optional<QString> id = call_ ? std::optional(call_->id) : std::nullopt;
    // The server has not confirmed the answer yet, so the call is declined rather than hung up.
    if (answering_ && id) {
        declineInBackground(*id);
        end(CallEndReason::declined, CallProblem::media);
        return;
    }
    end(std::nullopt, CallProblem::media);
    if (id) {
        hangUpInBackground(*id);
    }
}

// The one way out of a running call; callers tell the server themselves, since only they know
// whether to decline, hang up or stay silent. A second call does nothing, so the first reason and
// problem are kept.
void CallController::end(std::optional<CallEndReason> reason, std::optional<CallProblem> problem) {
    if (!inCall()) {
        return;
    }
    // Raised before the cleanup, so that suspended steps find themselves stale when they resume.
    ++generation_;
    cancelAttemptTimers();
    for (const auto& c : linkSubscriptions_) {
        disconnect(c);
    }
    linkSubscriptions_.clear();
    // Moved out so that no later step can use the link while it closes in the background.
    std::shared_ptr<CallPeerLink> old = std::move(link_);
    link_.reset();
    linkReady_ = false;
    negotiation_.offerPending = false;
    signalQueue_.clear();
    resetScreenShare();
    if (old) {
        closeLinkInBackground(std::move(old));
    }
    if (call_) {
        systemUiInBackground(systemUi_.end(call_->id));
    }
    if (socketHeld_) {
        signalLink_.holdConnection(false);
        socketHeld_ = false;
    }
    answering_ = false;
    // The record and peer stay for the ended view. The idle timer clears them, with its own delay
    // when accessible navigation is on.
    phase_ = CallPhase::ended;
    endReason_ = reason;
    problem_ = problem;
    notify();
    idleTimer_->start(accessibleNavigation_ ? kBackToIdleAccessible : kBackToIdle);
}

}  // namespace orbelin::calls
