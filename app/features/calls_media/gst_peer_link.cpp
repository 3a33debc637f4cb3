#include "features/calls_media/gst_peer_link.h"

#include "core/base/state_error.h"
#include "features/calls_media/gst_call_pipeline.h"
#include "features/calls_media/gst_negotiation.h"
#include "features/calls_media/gst_remote_media.h"
#include "features/calls_media/gst_senders.h"
#include "features/calls_media/sdp_media.h"

#include <gst/gst.h>

namespace orbelin::calls {

GstPeerLink::GstPeerLink(bool video, const GstSources& sources)
    : CallPeerLink(video), sources_(sources) {}

GstPeerLink::~GstPeerLink() {
    stop();
}

RemoteMediaStats GstPeerLink::stats() const {
    return pipeline_ ? pipeline_->remote().stats() : RemoteMediaStats{};
}

void GstPeerLink::open() {
    pipeline_ = std::make_unique<GstCallPipeline>(
        this, [this](GstObject* source) { onMediaError(source); });
    senders_ = std::make_unique<GstSenders>(*pipeline_, sources_);
    negotiation_ = std::make_unique<GstNegotiation>(
        *pipeline_, this,
        GstNegotiation::Events{[this](const core::Json& c) { emitCandidate(c); },
                               [this](CallLink state) { emitLinkState(state); },
                               [this] {
                                   senders_->requestKeyFrame();
                               }});
    senders_->open(isVideo());
}

QCoro::Task<void> GstPeerLink::createPeer(IceConfig ice) {
    if (isClosed() || !pipeline_ || !pipeline_->isRunning()) {
        throw core::StateError(QStringLiteral("closed"));
    }
    negotiation_->create(std::move(ice));
    negotiation_->feed(senders_->audioOut());
    if (senders_->videoOut()) {
        negotiation_->feed(senders_->videoOut());
    }
    if (!pipeline_->play()) {
        throw core::StateError(QStringLiteral("media did not start"));
    }
    co_return;
}

QCoro::Task<core::Json> GstPeerLink::createOffer(bool iceRestart) {
    need();
    if (iceRestart) {
        co_await negotiation_->replace();
    }
    co_return co_await negotiation_->createOffer();
}

QCoro::Task<void> GstPeerLink::setIceConfig(IceConfig ice) {
    need();
    negotiation_->setIce(std::move(ice));
    co_return;
}

QCoro::Task<void> GstPeerLink::ensureVideoTransceiver() {
    need();
    if (!senders_->videoOut()) {
        negotiation_->addVideoReceiver();
    }
    co_return;
}

QCoro::Task<void> GstPeerLink::setMicMuted(bool muted) {
    if (senders_) {
        senders_->setMicMuted(muted);
    }
    co_return;
}

QCoro::Task<void> GstPeerLink::setCameraEnabled(bool on) {
    if (senders_) {
        senders_->setCameraEnabled(on);
    }
    co_return;
}

QCoro::Task<void> GstPeerLink::switchCamera() {
    need();
    senders_->switchCamera();
    co_return;
}

bool GstPeerLink::hasLocalVideoTrack() const {
    return senders_ && senders_->hasCamera();
}

QCoro::Task<bool> GstPeerLink::startScreenCapture(std::optional<QString> sourceId) {
    need();
    co_return senders_->startScreen(sourceId, [this](GstElement* tee) { negotiation_->feed(tee); });
}

QCoro::Task<void> GstPeerLink::stopScreenCapture() {
    if (senders_) {
        senders_->stopScreen();
    }
    co_return;
}

// An offer is answered on the far side's terms: a new connection when it restarted ICE, and
// senders on its payload numbers and codecs, which the feeds carry before webrtcbin matches
// them against the offer (it answers receive-only when they do not match).
QCoro::Task<void> GstPeerLink::setRemoteDescription(SessionDescription d) {
    need();
    const SdpSession far = SdpSession::parse(d.sdp.value_or(QString()));
    if (d.type != QLatin1String("answer")) {
        co_await negotiation_->prepareFor(far);
        rejected_ = co_await senders_->follow(far);
        co_await negotiation_->feedsCarry(senders_->payloads());
    }
    co_await negotiation_->setRemote(std::move(d), far);
}

QCoro::Task<core::Json> GstPeerLink::createAnswer() {
    need();
    co_return co_await negotiation_->createAnswer(rejected_);
}

QCoro::Task<void> GstPeerLink::applyCandidate(IceCandidate c) {
    need();
    negotiation_->addCandidate(c);
    co_return;
}

QCoro::Task<void> GstPeerLink::teardown() {
    stop();
    co_return;
}

// An element that stopped with an error: a shared screen ends the share, the connection goes
// the way of a failed ICE check (a restart builds a new one), anything else ends the call's
// media. Elements of a replaced connection or a detached input no longer count.
void GstPeerLink::onMediaError(GstObject* source) {
    if (isClosed() || !pipeline_ || !pipeline_->contains(source)) {
        return;
    }
    if (senders_->isInScreen(source)) {
        emitMediaLost(MediaLoss::screen);
    } else if (negotiation_->owns(source)) {
        emitLinkState(CallLink::failed);
    } else {
        emitMediaLost(MediaLoss::call);
    }
}

void GstPeerLink::need() const {
    if (isClosed() || !negotiation_ || !negotiation_->exists()) {
        throw core::StateError(QStringLiteral("not connected"));
    }
}

void GstPeerLink::stop() {
    if (!pipeline_ || !pipeline_->isRunning()) {
        return;
    }
    pipeline_->halt();
    negotiation_->release();
    senders_->release();
    pipeline_->release();
}

}  // namespace orbelin::calls
