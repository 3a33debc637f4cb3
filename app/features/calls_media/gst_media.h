#pragma once

#include "features/calls/link/call_media.h"

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace orbelin::calls {

// The capture sources of a pipeline, as GStreamer launch fragments. The desktop uses the
// platform's devices; tests use generated tones and patterns.
struct GstSources {
    QString audio = QStringLiteral("autoaudiosrc");
    QString video = QStringLiteral("autovideosrc");
    QSize videoSize{1280, 720};
    int framesPerSecond = 24;
    bool echoProcessing = true;  // webrtcdsp when the element exists
    // Cameras that switchCamera cycles through (empty: `video` only).
    QStringList cameras;
    QString screen = QStringLiteral("ximagesrc use-damage=false");
    QSize screenSize{1280, 720};
    static constexpr int kScreenFramesPerSecond = 15;

    // Generated tones and patterns; the screen is another pattern at another size.
    static GstSources testPattern(int pattern = 0);
};

// What the far side's media looked like so far: frames decoded and the loudest audio.
struct RemoteMediaStats {
    int videoFrames = 0;
    int videoStreams = 0;  // decoded video pads so far
    QSize lastFrameSize;
    qint64 videoBytes = 0;  // RTP bytes of the far side's video
    double audioPeakDb = -200.0;
    int audioBuffers = 0;
};

// Peer links over GStreamer's webrtcbin: Opus and VP8, max-bundle, the relay policy of the
// settings, TURN with percent-encoded credentials. Remote pads are decoded into counters
// the tests read (the call screen paints from the same sink).
class GstCallMedia final : public CallMedia {
public:
    explicit GstCallMedia(GstSources sources);
    ~GstCallMedia() override;

    QCoro::Task<std::unique_ptr<CallPeerLink>> openLink(bool video) override;
    QCoro::Task<void> setSpeakerphone(bool on) override;
    bool speakerphone() const { return speaker_; }
    // Links opened so far that still run a pipeline.
    static int livePipelines();

private:
    GstSources sources_;
    bool speaker_ = false;
};

// The stats of a link made by GstCallMedia (empty for any other link).
RemoteMediaStats remoteMediaStats(const CallPeerLink& link);

}  // namespace orbelin::calls
