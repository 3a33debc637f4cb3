#pragma once

#include "core/base/json.h"
#include "features/calls/records/call_enums.h"
#include "features/calls/records/ice_config.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace orbelin::calls {

// A received session description; another JSON type under "sdp" or "type" throws.
struct SessionDescription {
    std::optional<QString> type;
    std::optional<QString> sdp;
    static SessionDescription fromJson(const core::Json& payload);
    core::Json toJson() const;  // {"type", "sdp"}
};

// A remote ICE candidate as the "ice" signal carries it.
struct IceCandidate {
    std::optional<QString> candidate;
    std::optional<QString> sdpMid;
    std::optional<qint64> sdpMLineIndex;
    static IceCandidate fromJson(const core::Json& payload);
    core::Json toJson() const;  // {"candidate", "sdpMid", "sdpMLineIndex"}
};

// What a media element that failed took with it: the call's own media (microphone,
// camera, encoders, the far side's decoders) or only the shared screen.
enum class MediaLoss { call, screen };

// The one peer connection of a call with the media it sends and the remote candidates that
// came too early. The negotiation steps live here; the WebRTC engine behind them is the
// subclass's. Every step needing the connection fails with StateError("not connected")
// when there is none. Event loop only.
class CallPeerLink : public QObject {
    Q_OBJECT
public:
    // Remote candidates kept before a remote description: more are dropped and logged.
    static constexpr int kMaxQueuedCandidates = 256;

    explicit CallPeerLink(bool video, QObject* parent = nullptr);
    ~CallPeerLink() override;

    bool isVideo() const { return video_; }
    bool isClosed() const { return closed_; }
    bool remoteDescriptionSet() const { return remoteDescriptionSet_; }
    int queuedCandidateCount() const { return static_cast<int>(queued_.size()); }
    int droppedCandidateCount() const { return droppedCandidates_; }

    virtual QCoro::Task<void> createPeer(IceConfig ice) = 0;
    virtual QCoro::Task<core::Json> createOffer(bool iceRestart = false) = 0;
    // Remote offer set, queued candidates flushed, answer made and set; {"type", "sdp"}.
    QCoro::Task<core::Json> acceptOffer(core::Json payload);
    QCoro::Task<void> acceptAnswer(core::Json payload);
    QCoro::Task<void> addRemoteCandidate(core::Json payload);
    virtual QCoro::Task<void> setIceConfig(IceConfig ice) = 0;
    virtual QCoro::Task<void> ensureVideoTransceiver() = 0;
    virtual QCoro::Task<void> setMicMuted(bool muted) = 0;
    virtual QCoro::Task<void> setCameraEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> switchCamera() = 0;
    virtual bool hasLocalVideoTrack() const = 0;
    // The screen on the video sender in place of the camera; true when a sender had to be
    // added, so the call needs a new offer. Sharing already: false.
    virtual QCoro::Task<bool> startScreenCapture(std::optional<QString> sourceId) = 0;
    // Puts the camera (or nothing) back on that sender; nothing is renegotiated.
    virtual QCoro::Task<void> stopScreenCapture() = 0;
    // Runs the teardown once; a second call does nothing.
    QCoro::Task<void> close();

Q_SIGNALS:
    // {"candidate", "sdpMid", "sdpMLineIndex"} of a local candidate with a candidate text.
    void candidate(const orbelin::core::Json& candidate);
    void linkState(orbelin::calls::CallLink state);
    // A media element stopped with an error; the engine logged it.
    void mediaLost(orbelin::calls::MediaLoss loss);

protected:
    virtual QCoro::Task<void> setRemoteDescription(SessionDescription description) = 0;
    virtual QCoro::Task<core::Json> createAnswer() = 0;
    virtual QCoro::Task<void> applyCandidate(IceCandidate candidate) = 0;
    virtual QCoro::Task<void> teardown() = 0;
    // Emitters for the subclass; silent once closed.
    void emitCandidate(const core::Json& candidate);
    void emitLinkState(CallLink state);
    void emitMediaLost(MediaLoss loss);

private:
    QCoro::Task<void> flushCandidates();

    bool video_;
    bool closed_ = false;
    bool remoteDescriptionSet_ = false;
    int droppedCandidates_ = 0;
    std::vector<IceCandidate> queued_;
};

// ICE connection state to CallLink; "closed" (and anything unknown) gives none.
std::optional<CallLink> callLinkOfIceState(const QString& iceConnectionState);

}  // namespace orbelin::calls
