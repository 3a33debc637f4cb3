/*
 * Opens GStreamer peer links from one set of capture sources, and offers generated sources that
 * need no devices.
 */
#include "features/calls_media/gst_media.h"

#include "features/calls_media/gst_call_pipeline.h"
#include "features/calls_media/gst_peer_link.h"
#include "features/calls_media/gst_webrtc_support.h"

namespace orbelin::calls {

GstSources GstSources::testPattern(int pattern) {
    GstSources s;
    // The pattern number sets the pitch as well as the picture: 0 gives 440 Hz, 2 gives 660 Hz, so
    // two ends can be told apart.
    s.audio = QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.5")
                  .arg(440 + 110 * pattern);
    s.video = QStringLiteral("videotestsrc is-live=true pattern=%1").arg(pattern);
    s.videoSize = QSize(320, 240);
    s.framesPerSecond = 24;
    s.echoProcessing = false;
    s.screen = QStringLiteral("videotestsrc is-live=true pattern=ball");
    s.screenSize = QSize(480, 270);
    return s;
}

GstCallMedia::GstCallMedia(GstSources sources) : sources_(std::move(sources)) {
    ensureGst();
}

GstCallMedia::~GstCallMedia() = default;

QCoro::Task<std::unique_ptr<CallPeerLink>> GstCallMedia::openLink(bool video) {
    auto link = std::make_unique<GstPeerLink>(video, sources_);
    // If opening throws, the unique_ptr destroys the link and the awaiting caller gets the
    // exception.
    link->open();
    co_return link;
}

QCoro::Task<void> GstCallMedia::setSpeakerphone(bool on) {
    speaker_ = on;
    co_return;
}

int GstCallMedia::livePipelines() {
    return GstCallPipeline::live();
}

RemoteMediaStats remoteMediaStats(const CallPeerLink& link) {
    // A link of another type fails the cast and yields the defaults: zero counts and a -200 dB
    // peak.
    const auto* gst = dynamic_cast<const GstPeerLink*>(&link);
    return gst ? gst->stats() : RemoteMediaStats{};
}

}  // namespace orbelin::calls
