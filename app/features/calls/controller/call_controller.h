#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "core/runtime/async/serial_queue.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/merged_notify.h"
#include "features/calls/link/call_peer_link.h"
#include "features/calls/records/call_record.h"
#include "features/calls/room_peer_lookup.h"
#include "features/calls/screen/screen_share_service.h"
#include "features/calls/signal/call_signal_link.h"
#include "features/calls/system/call_system_ui.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::calls {

class CallMedia;
class CallsPort;

// What the controller is built over; all outlive it.
struct CallControllerPorts {
    CallsPort& api;
    CallSignalTransport& transport;
    CallMedia& media;
    CallSystemUi& systemUi;
    RoomPeerLookup peers;
    ScreenShareService* screens = nullptr;  // none: no screen sharing
};

// The one state machine of one-to-one calls of a signed-in account. Every asynchronous step
// carries the generation of its attempt and gives up when it has moved on. Nothing raises
// to the caller; failures end the call with a problem or are logged. Event loop only.
class CallController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kFirstRingCheck{50};
    static constexpr std::chrono::seconds kRingCheckAgain{10};
    static constexpr std::chrono::seconds kRingLimit{60};
    static constexpr std::chrono::seconds kConnectTimeout{60};
    static constexpr std::chrono::seconds kSocketWait{10};
    static constexpr std::chrono::seconds kRestartSpacing{5};
    static constexpr std::chrono::seconds kBackToIdle{4};
    static constexpr std::chrono::seconds kBackToIdleAccessible{10};
    // Received signals kept before the link is ready; more are dropped and logged.
    static constexpr int kMaxQueuedSignals = 256;
    static constexpr std::chrono::seconds kScreenAckWait{5};
    static constexpr std::chrono::seconds kScreenNoticeTime{8};

    CallController(CallControllerPorts ports, qint64 myUserId, core::Clock& clock,
                   QObject* parent = nullptr);
    ~CallController() override;

    // ---- read by the screens ----
    CallPhase phase() const { return phase_; }
    const std::optional<CallRecord>& call() const { return call_; }
    CallKind kind() const { return kind_; }
    const std::optional<CallPeer>& peer() const { return peer_; }
    CallPeerLink* link() const { return link_.get(); }
    bool linkReady() const { return linkReady_; }
    bool muted() const { return muted_; }
    bool speakerOn() const { return speakerOn_; }
    bool cameraOn() const { return cameraOn_; }
    bool frontCamera() const { return frontCamera_; }
    ScreenShare screenShare() const { return screenShare_; }
    const std::optional<core::Timestamp>& connectedAt() const { return connectedAt_; }
    std::optional<CallEndReason> endReason() const { return endReason_; }
    std::optional<CallProblem> problem() const { return problem_; }
    std::uint64_t generation() const { return generation_; }
    bool isDisposed() const { return disposed_; }
    bool socketHeld() const { return socketHeld_; }
    bool isCaller() const;
    int queuedSignalCount() const { return static_cast<int>(signalQueue_.size()); }
    bool accessibleNavigation() const { return accessibleNavigation_; }
    void setAccessibleNavigation(bool on) { accessibleNavigation_ = on; }

    // ---- user actions ----
    QCoro::Task<void> startOutgoingCall(CallKind kind, CallPeer peer, qint64 roomId);
    void ring(CallRecord call, std::optional<CallPeer> peer, bool system = true);
    QCoro::Task<void> answer();
    QCoro::Task<void> decline();
    void hangUp();
    QCoro::Task<void> toggleMute();
    QCoro::Task<void> toggleSpeaker();
    QCoro::Task<void> toggleCamera();
    QCoro::Task<void> switchCamera();

    // ---- screen sharing ----
    bool canShareScreen() const;
    QCoro::Task<ScreenShareStart> shareScreen(ScreenShareNotice notice,
                                              std::optional<QString> sourceId);
    QCoro::Task<void> stopScreenShare();
    bool screenAcked() const { return screenAcked_; }
    // My share stopped for want of an acknowledgement; shown for 8 s.
    bool screenNotSeenNotice() const { return screenNotSeen_; }

    // ---- from pushes and the system call UI ----
    QCoro::Task<void> openById(QString callId, bool accept = false, bool decline = false,
                               std::optional<CallPeer> caller = std::nullopt,
                               bool fromSystemUi = false);
    void onSystemUiEvent(const CallSystemUiEvent& event);
    // A "call_cancel" push: true when the id is the live call (an incoming one ends).
    bool onCallCancelled(const QString& callId, const std::optional<QString>& reason);

    // ---- steps ----
    void end(std::optional<CallEndReason> reason, std::optional<CallProblem> problem);
    QCoro::Task<void> refresh(std::uint64_t gen);
    void onFrame(const core::Json& frame);
    void onSocketOnline(bool online);
    // The frame of a peer signal for the current call; false without a call or offline.
    bool sendSignal(const QString& signal, core::Json payload);

    // The sign-out hook: hangs up a call in progress and waits for the server to hear it,
    // while the session's token still works, so the peer sees "call.ended" at once.
    QCoro::Task<void> hangUpBeforeSignOut();

    // Hangs up a call in progress, stops every timer and subscription. Also run by the
    // destructor; the sign-out hook runs it before the backend logout.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    struct Negotiation {
        bool offerPending = false;
        bool restartUnanswered = false;
        bool restartSkipped = false;
        bool reofferUnanswered = false;
        bool reofferPending = false;
        bool renegotiateRequested = false;
    };

    bool isCurrent(std::uint64_t gen) const { return gen == generation_ && !disposed_; }
    bool inCall() const { return phase_ != CallPhase::idle && phase_ != CallPhase::ended; }
    void notify();
    std::uint64_t reset(CallPhase phase, CallKind kind, std::optional<CallPeer> peer);
    void holdSocket();
    CallEndReason hangUpReason() const;
    void cancelAttemptTimers();
    void scheduleRingCheck(std::uint64_t gen, std::chrono::milliseconds delay);
    QCoro::Task<void> ringCheck(std::uint64_t gen);
    void armConnectTimeout();
    void scheduleRestart(std::chrono::milliseconds delay);
    void hangUpInBackground(const QString& callId);
    void declineInBackground(const QString& callId);
    void systemUiInBackground(QCoro::Task<void> step);
    void logged(const QString& what, QCoro::Task<void> step);
    QCoro::Task<std::shared_ptr<CallPeerLink>> openMedia(std::uint64_t gen, CallKind kind,
                                                         std::optional<QString> declineCallId);
    QCoro::Task<void> connectLink(std::uint64_t gen, std::shared_ptr<CallPeerLink> link,
                                  std::optional<IceConfig> ice);
    QCoro::Task<bool> waitForSocket(std::uint64_t gen);
    void onAnswered(const CallRecord& call);
    void applyAnsweredState(const CallRecord& call);
    void onLinkState(std::uint64_t gen, CallLink state);
    void onMediaLost(std::uint64_t gen, MediaLoss loss);
    void closeLinkInBackground(std::shared_ptr<CallPeerLink> link);

    // screen sharing
    void connectScreenTimers();
    void onPeerScreen(std::uint64_t gen, const core::Json& payload);
    void resetScreenShare();
    void releaseScreenService();
    void armScreenAck();
    void resendScreenState();
    QCoro::Task<void> stopScreenCaptureLogged(std::shared_ptr<CallPeerLink> link);

    // signals and negotiation
    void acceptSignal(const core::Json& frame);
    void chainSignal(std::uint64_t gen, core::Json frame);
    QCoro::Task<void> applySignal(std::uint64_t gen, core::Json frame);
    QCoro::Task<void> sendFirstOffer(std::uint64_t gen);
    QCoro::Task<void> offerAgain(std::uint64_t gen);
    QCoro::Task<void> restartIce(std::uint64_t gen);
    QCoro::Task<bool> refreshIce(std::uint64_t gen, std::shared_ptr<CallPeerLink> link);
    QCoro::Task<void> answerOffer(std::uint64_t gen, std::shared_ptr<CallPeerLink> link,
                                  core::Json payload);

    CallsPort& api_;
    CallSignalLink signalLink_;
    CallMedia& media_;
    CallSystemUi& systemUi_;
    RoomPeerLookup peers_;
    qint64 myUserId_;
    core::Clock& clock_;

    CallPhase phase_ = CallPhase::idle;
    std::optional<CallRecord> call_;
    CallKind kind_ = CallKind::voice;
    std::optional<CallPeer> peer_;
    std::shared_ptr<CallPeerLink> link_;
    bool linkReady_ = false;
    bool socketHeld_ = false;
    bool systemUiShown_ = false;
    bool answering_ = false;
    bool answeredElsewhereSeen_ = false;
    core::Timestamp startedAt_;
    std::optional<core::Timestamp> connectedAt_;
    std::optional<CallEndReason> endReason_;
    std::optional<CallProblem> problem_;
    bool disposed_ = false;
    bool accessibleNavigation_ = false;
    std::uint64_t generation_ = 0;
    bool muted_ = false;
    bool speakerOn_ = false;
    bool cameraOn_ = false;
    bool frontCamera_ = true;
    Negotiation negotiation_;
    ScreenShare screenShare_ = ScreenShare::none;
    ScreenShareService* screens_;
    bool screenAcked_ = false;
    bool screenNotSeen_ = false;
    bool screenServicePrepared_ = false;
    QMetaObject::Connection screenSourceSubscription_;
    std::vector<core::Json> signalQueue_;
    int droppedSignals_ = 0;

    std::unique_ptr<core::Timer> ringTimer_;
    std::unique_ptr<core::Timer> connectTimer_;
    std::unique_ptr<core::Timer> restartTimer_;
    std::unique_ptr<core::Timer> idleTimer_;
    std::unique_ptr<core::Timer> screenAckTimer_;
    std::unique_ptr<core::Timer> screenNoticeTimer_;
    std::uint64_t ringTimerGen_ = 0;

    std::unique_ptr<OnlineChanges> onlineChanges_;
    std::vector<QMetaObject::Connection> subscriptions_;
    std::vector<QMetaObject::Connection> linkSubscriptions_;
    core::MergedNotify notifier_;
    core::SerialQueue signalChain_;
    core::TaskScope tasks_;  // last: goes first
};

}  // namespace orbelin::calls
