#pragma once

#include "features/calls/link/call_peer_link.h"
#include "features/calls_media/gst_media.h"

#include <memory>
#include <vector>

typedef struct _GstObject GstObject;

namespace orbelin::calls {

class GstCallPipeline;
class GstNegotiation;
class GstSenders;

// A call's peer link over GStreamer: one pipeline holding the senders and the current
// webrtcbin, which an ICE restart replaces.
class GstPeerLink final : public CallPeerLink {
public:
    GstPeerLink(bool video, const GstSources& sources);
    ~GstPeerLink() override;

    RemoteMediaStats stats() const;
    // Builds the capture branches; a missing element or device fails here.
    void open();

    QCoro::Task<void> createPeer(IceConfig ice) override;
    QCoro::Task<core::Json> createOffer(bool iceRestart) override;
    QCoro::Task<void> setIceConfig(IceConfig ice) override;
    // Lets a voice call receive video: the far side's share needs a video line in my offer.
    QCoro::Task<void> ensureVideoTransceiver() override;
    QCoro::Task<void> setMicMuted(bool muted) override;
    QCoro::Task<void> setCameraEnabled(bool on) override;
    QCoro::Task<void> switchCamera() override;
    bool hasLocalVideoTrack() const override;
    // The screen goes on the video sender in place of the camera; a voice call gets a video
    // sender for it and then needs a new offer (true).
    QCoro::Task<bool> startScreenCapture(std::optional<QString> sourceId) override;
    QCoro::Task<void> stopScreenCapture() override;

protected:
    QCoro::Task<void> setRemoteDescription(SessionDescription d) override;
    QCoro::Task<core::Json> createAnswer() override;
    QCoro::Task<void> applyCandidate(IceCandidate c) override;
    QCoro::Task<void> teardown() override;

private:
    void onMediaError(GstObject* source);
    void need() const;
    void stop();

    GstSources sources_;
    std::unique_ptr<GstCallPipeline> pipeline_;
    std::unique_ptr<GstSenders> senders_;
    std::unique_ptr<GstNegotiation> negotiation_;
    std::vector<int> rejected_;  // media lines of the last offer answered as rejected
};

}  // namespace orbelin::calls
