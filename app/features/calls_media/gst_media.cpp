#include "features/calls_media/gst_media.h"

#include "core/base/state_error.h"
#include "features/calls/calls_log.h"
#include "features/calls_media/gst_bus_watch.h"
#include "features/calls_media/gst_remote_media.h"
#include "features/calls_media/gst_webrtc_support.h"
#include "features/calls_media/screen_capture_area.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <qcoro/qcorotimer.h>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace orbelin::calls {

namespace {

std::atomic<int> gLivePipelines{0};

// The packets a connection's feed keeps while the connection does not take them; what comes
// on top is dropped, so a connection whose pads block never holds up the senders. Counted in
// packets, not time: a queue's time level is taken from segments, and the new segment of a
// swapped video input made it look full, so it dropped the key frame the swap began with and
// the far side waited for the next one. 128 packets fit a 720p key frame.
constexpr guint kFeedQueuePackets = 128;
constexpr std::chrono::milliseconds kFeedCapsWait{500};
constexpr std::chrono::milliseconds kFeedCapsPoll{5};

// VP8 for a call: real-time speed (cpu-used 12 took a quarter less CPU an end than 8 at
// 720p, for a little detail); a constant bit rate from the picture's size
// and rate (0.068 bits a pixel: 1.5 Mbit/s for 720p at 24 frames a second, 125 kbit/s for
// 320x240, 0.9 Mbit/s for a 720p screen at 15) over the short rate buffer of real-time
// video; no frames dropped for the rate, so a hard picture costs detail, not motion; a key
// frame every 2 s at 24 frames a second for a far side that lost packets (a new connection
// asks for one at once).
const QLatin1String kVideoEncoding(
    "deadline=1 cpu-used=12 end-usage=cbr target-bitrate=0 bits-per-pixel=0.068 "
    "buffer-size=1000 buffer-initial-size=500 buffer-optimal-size=600 keyframe-max-dist=48");

class GstPeerLink final : public CallPeerLink {
public:
    GstPeerLink(bool video, const GstSources& sources) : CallPeerLink(video), sources_(sources) {}
    ~GstPeerLink() override { stop(); }

    RemoteMediaStats stats() const { return remote_ ? remote_->stats() : RemoteMediaStats{}; }

    // Builds the capture branches; a missing element or device fails here.
    void open() {
        ensureGst();
        pipeline_ = gst_pipeline_new(nullptr);
        ++gLivePipelines;
        remote_ = std::make_unique<GstRemoteMedia>(pipeline_);
        bus_ = std::make_unique<GstBusWatch>(pipeline_, this,
                                             [this](GstObject* source) { onMediaError(source); });
        const QString dsp = sources_.echoProcessing && gst_element_factory_find("webrtcdsp")
                                ? QStringLiteral(" ! webrtcdsp echo-cancel=false")
                                : QString();
        const QString audio =
            sources_.audio +
            QStringLiteral(
                " ! audioconvert ! audioresample ! capsfilter "
                "caps=\"audio/x-raw,rate=48000,channels=1\"") +
            dsp +
            QStringLiteral(
                " ! volume name=mic ! queue ! opusenc ! rtpopuspay pt=111 ! capsfilter "
                "caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111\"");
        audioBin_ = parseBin(audio);
        audioOut_ = senderOut(audioBin_);
        mic_ = gst_bin_get_by_name(GST_BIN(audioBin_), "mic");
        if (isVideo()) {
            buildVideoSender();
            cameraInput_ = attachInput(cameraBin(cameraFragment()));
            g_object_set(selector_, "active-pad", cameraInput_.selectorPad, nullptr);
        }
    }

    QCoro::Task<void> createPeer(IceConfig ice) override {
        if (isClosed()) {
            throw core::StateError(QStringLiteral("closed"));
        }
        ice_ = std::move(ice);
        webrtc_ = makeWebrtc();
        feed(audioOut_);
        if (videoBin_) {
            feed(videoOut_);
        }
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            throw core::StateError(QStringLiteral("media did not start"));
        }
        co_return;
    }

    QCoro::Task<core::Json> createOffer(bool iceRestart) override {
        need();
        if (iceRestart) {
            // webrtcbin 1.22 cannot restart ICE in place: a new connection takes over.
            co_await replaceWebrtc();
        }
        co_await feedsNegotiated();
        GstStructure* reply = co_await runPromise(
            [this](GstPromise* p) { g_signal_emit_by_name(webrtc_, "create-offer", nullptr, p); });
        co_return co_await setLocal(reply, "offer");
    }

    QCoro::Task<void> setIceConfig(IceConfig ice) override {
        need();
        ice_ = std::move(ice);
        applyIce(webrtc_, ice_);
        co_return;
    }
    // Lets a voice call receive video: the far side's share needs a video line in my offer.
    QCoro::Task<void> ensureVideoTransceiver() override {
        need();
        if (!videoBin_ && !videoReceiver_) {
            videoReceiver_ = true;
            addVideoReceiver(webrtc_);
        }
        co_return;
    }
    QCoro::Task<void> setMicMuted(bool muted) override {
        if (mic_) {
            g_object_set(mic_, "mute", muted ? TRUE : FALSE, nullptr);
        }
        co_return;
    }
    QCoro::Task<void> setCameraEnabled(bool on) override {
        if (camera_) {
            g_object_set(camera_, "drop", on ? FALSE : TRUE, nullptr);
        }
        co_return;
    }
    // The next camera takes the place of the current one on the same sender.
    QCoro::Task<void> switchCamera() override {
        need();
        if (!cameraInput_.bin) {
            co_return;
        }
        const int count = cameraCount();
        if (count < 2) {
            co_return;
        }
        cameraIndex_ = (cameraIndex_ + 1) % count;
        VideoInput old = cameraInput_;
        // Linked before it plays: a source that pushes into an unlinked pad stops with an error.
        cameraInput_ = attachInput(cameraBin(cameraFragment()));
        gst_element_sync_state_with_parent(cameraInput_.bin);
        if (screenInput_.bin == nullptr) {
            g_object_set(selector_, "active-pad", cameraInput_.selectorPad, nullptr);
        }
        detachInput(old);
        co_return;
    }
    bool hasLocalVideoTrack() const override { return camera_ != nullptr; }

    // The screen goes on the video sender in place of the camera; a voice call gets a video
    // sender for it and then needs a new offer (true).
    QCoro::Task<bool> startScreenCapture(std::optional<QString> sourceId) override {
        need();
        if (screenInput_.bin) {
            co_return false;
        }
        const bool added = videoBin_ == nullptr;
        GstElement* screen = parseBin(screenFragment(sourceId));
        dropEndOfStream(screen);
        if (added) {
            // The whole way to the connection stands before the first frame comes: the key
            // frame the encoder starts with must not go to a tee without pads.
            buildVideoSender();
            feed(videoOut_);
            gst_element_sync_state_with_parent(videoBin_);
            gst_element_sync_state_with_parent(videoOut_);
        }
        screenInput_ = attachInput(screen);
        g_object_set(selector_, "active-pad", screenInput_.selectorPad, nullptr);
        gst_element_sync_state_with_parent(screen);
        requestKeyFrame();  // a screen of the camera's size would go on from the camera's frames
        co_return added;
    }
    QCoro::Task<void> stopScreenCapture() override {
        if (!screenInput_.bin) {
            co_return;
        }
        if (cameraInput_.bin) {
            g_object_set(selector_, "active-pad", cameraInput_.selectorPad, nullptr);
        }
        const VideoInput screen = screenInput_;
        screenInput_ = {};
        detachInput(screen);
        co_return;  // a sender added for the screen stays and sends nothing
    }

protected:
    QCoro::Task<void> setRemoteDescription(SessionDescription d) override {
        need();
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new(&sdp);
        const QByteArray text = d.sdp.value_or(QString()).toUtf8();
        if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.constData()),
                                         static_cast<guint>(text.size()), sdp) != GST_SDP_OK) {
            gst_sdp_message_free(sdp);
            throw core::StateError(QStringLiteral("unreadable session description"));
        }
        const GstWebRTCSDPType type = d.type == QLatin1String("answer") ? GST_WEBRTC_SDP_TYPE_ANSWER
                                                                        : GST_WEBRTC_SDP_TYPE_OFFER;
        const QString ufrag = iceUfragOf(sdp);
        if (type == GST_WEBRTC_SDP_TYPE_OFFER && !remoteUfrag_.isEmpty() && ufrag != remoteUfrag_) {
            // The far side restarted with a new connection: so do we, before answering.
            try {
                co_await replaceWebrtc();
            } catch (...) {
                gst_sdp_message_free(sdp);
                throw;
            }
        }
        GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, sdp);
        if (!webrtc_) {
            gst_webrtc_session_description_free(description);
            throw core::StateError(QStringLiteral("closed"));
        }
        GstStructure* reply = co_await runPromise([this, description](GstPromise* p) {
            g_signal_emit_by_name(webrtc_, "set-remote-description", description, p);
        });
        gst_webrtc_session_description_free(description);
        throwIfError(reply);
        remoteUfrag_ = ufrag;
    }
    QCoro::Task<core::Json> createAnswer() override {
        need();
        co_await feedsNegotiated();
        GstStructure* reply = co_await runPromise(
            [this](GstPromise* p) { g_signal_emit_by_name(webrtc_, "create-answer", nullptr, p); });
        co_return co_await setLocal(reply, "answer");
    }
    QCoro::Task<void> applyCandidate(IceCandidate c) override {
        need();
        if (c.candidate && !c.candidate->isEmpty()) {
            const QByteArray text = c.candidate->toUtf8();
            g_signal_emit_by_name(webrtc_, "add-ice-candidate",
                                  static_cast<guint>(c.sdpMLineIndex.value_or(0)),
                                  text.constData());
        }
        co_return;
    }
    QCoro::Task<void> teardown() override {
        stop();
        co_return;
    }

private:
    // An element that stopped with an error: a shared screen ends the share, the connection
    // goes the way of a failed ICE check (a restart builds a new one), anything else ends the
    // call's media. Elements of a replaced connection or a detached input no longer count.
    void onMediaError(GstObject* source) {
        if (!pipeline_ || isClosed() ||
            !gst_object_has_as_ancestor(source, GST_OBJECT(pipeline_))) {
            return;
        }
        if (screenInput_.bin && gst_object_has_as_ancestor(source, GST_OBJECT(screenInput_.bin))) {
            emitMediaLost(MediaLoss::screen);
        } else if (webrtc_ &&
                   (gst_object_has_as_ancestor(source, GST_OBJECT(webrtc_)) || isFeed(source))) {
            emitLinkState(CallLink::failed);
        } else {
            emitMediaLost(MediaLoss::call);
        }
    }
    static int epochOf(GstElement* webrtc) {
        return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(webrtc), "orbelin-epoch"));
    }
    static void onCandidate(GstElement* webrtc, guint mline, gchar* candidate, gpointer data) {
        auto* self = static_cast<GstPeerLink*>(data);
        const core::Json c{{"candidate", candidate},
                           {"sdpMid", nullptr},
                           {"sdpMLineIndex", static_cast<int>(mline)}};
        QMetaObject::invokeMethod(
            self,
            [self, c, epoch = epochOf(webrtc)] {
                if (epoch == self->epoch_) {
                    self->emitCandidate(c);
                }
            },
            Qt::QueuedConnection);
    }
    static void onIceState(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto* self = static_cast<GstPeerLink*>(data);
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        std::optional<CallLink> link;
        switch (state) {
            case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
            case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
                link = CallLink::connecting;
                break;
            case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
            case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
                link = CallLink::connected;
                break;
            case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
                link = CallLink::disconnected;
                break;
            case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
                link = CallLink::failed;
                break;
            case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
                break;
        }
        if (link) {
            // A replaced connection's last states must not undo the new one's.
            QMetaObject::invokeMethod(
                self,
                [self, l = *link, epoch = epochOf(webrtc)] {
                    if (epoch == self->epoch_) {
                        self->emitLinkState(l);
                    }
                },
                Qt::QueuedConnection);
        }
    }
    // Connected here means the keys are set too, so what goes out now gets through.
    static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
        auto* self = static_cast<GstPeerLink*>(data);
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        if (state != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) {
            return;
        }
        QMetaObject::invokeMethod(
            self,
            [self, epoch = epochOf(webrtc)] {
                if (epoch == self->epoch_ && !self->linkUp_) {
                    self->linkUp_ = true;
                    self->openFeeds();
                }
            },
            Qt::QueuedConnection);
    }

    GstElement* parseBin(const QString& description) {
        GError* error = nullptr;
        const QByteArray text = description.toUtf8();
        GstElement* bin = gst_parse_bin_from_description(text.constData(), TRUE, &error);
        if (!bin) {
            const QString message = gstError(error);
            if (message.toLower().contains(QLatin1String("permission"))) {
                throw std::runtime_error("NotAllowedError: " + message.toStdString());
            }
            throw core::StateError(QStringLiteral("media not opened: ") + message);
        }
        gst_bin_add(GST_BIN(pipeline_), bin);
        return bin;
    }
    // The video sender: camera and screen inputs meet at one selector before the encoder.
    void buildVideoSender() {
        videoBin_ = parseBin(
            QStringLiteral("input-selector name=videosel sync-streams=false ! queue ! "
                           "vp8enc name=venc ") +
            kVideoEncoding +
            QStringLiteral(" ! rtpvp8pay pt=96 ! capsfilter "
                           "caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96\""));
        selector_ = gst_bin_get_by_name(GST_BIN(videoBin_), "videosel");
        encoder_ = gst_bin_get_by_name(GST_BIN(videoBin_), "venc");
        videoOut_ = senderOut(videoBin_);
    }
    struct VideoInput {
        GstElement* bin = nullptr;
        GstPad* selectorPad = nullptr;
        GstPad* ghost = nullptr;
    };
    VideoInput attachInput(GstElement* source) {
        VideoInput input{source, gst_element_request_pad_simple(selector_, "sink_%u"), nullptr};
        input.ghost = gst_ghost_pad_new(nullptr, input.selectorPad);
        gst_pad_set_active(input.ghost, TRUE);
        gst_element_add_pad(videoBin_, input.ghost);
        GstPad* src = gst_element_get_static_pad(source, "src");
        if (gst_pad_link(src, input.ghost) != GST_PAD_LINK_OK) {
            qCDebug(lcCalls) << "call: video input not linked";
        }
        gst_object_unref(src);
        return input;
    }
    void detachInput(const VideoInput& input) {
        if (input.bin == cameraBinOf(camera_)) {
            gst_object_unref(camera_);
            camera_ = nullptr;
        }
        stopForRemoval(input.bin);
        GstPad* src = gst_element_get_static_pad(input.bin, "src");
        gst_pad_unlink(src, input.ghost);
        gst_object_unref(src);
        gst_element_remove_pad(videoBin_, input.ghost);
        gst_element_release_request_pad(selector_, input.selectorPad);
        gst_object_unref(input.selectorPad);
        gst_bin_remove(GST_BIN(pipeline_), input.bin);
    }
    // Borrowed: the bin is only compared, so no reference is taken.
    static GstElement* cameraBinOf(GstElement* valve) {
        return valve ? GST_ELEMENT_PARENT(valve) : nullptr;
    }
    int cameraCount() const { return std::max<int>(1, static_cast<int>(sources_.cameras.size())); }
    QString cameraFragment() const {
        return sources_.cameras.empty() ? sources_.video : sources_.cameras.at(cameraIndex_);
    }
    // A camera scaled to the call's size and rate, with its on/off valve.
    GstElement* cameraBin(const QString& source) {
        GstElement* bin = parseBin(source + rawVideo(sources_.videoSize, sources_.framesPerSecond) +
                                   QStringLiteral(" ! valve name=camera"));
        const bool off = camera_ && isCameraOff();
        if (camera_) {
            gst_object_unref(camera_);
        }
        camera_ = gst_bin_get_by_name(GST_BIN(bin), "camera");
        if (off) {
            g_object_set(camera_, "drop", TRUE, nullptr);
        }
        return bin;
    }
    bool isCameraOff() const {
        gboolean drop = FALSE;
        g_object_get(camera_, "drop", &drop, nullptr);
        return drop;
    }
    // The X11 capturer grabs the chosen screen's area or window; other sources (the tests'
    // patterns) take no id. An id that names nothing on this display fails the share.
    QString screenFragment(const std::optional<QString>& sourceId) const {
        QString source = sources_.screen;
        if (sourceId && source.startsWith(QLatin1String("ximagesrc"))) {
            const std::optional<QString> area = ximagesrcProperties(*sourceId, nativeScreenAreas());
            if (!area) {
                throw core::StateError(QStringLiteral("no screen"));
            }
            source += *area;
        }
        return source + rawVideo(sources_.screenSize, GstSources::kScreenFramesPerSecond);
    }
    // A source's frames as the encoder takes them: frames over the call's rate dropped first
    // (a slower source keeps its rate: doubled frames cost the encoder for nothing), then
    // colour conversion and scaling in one pass, to I420 at the call's size.
    static QString rawVideo(QSize size, int framesPerSecond) {
        return QStringLiteral(
                   " ! videorate drop-only=true max-rate=%3 ! videoconvertscale ! capsfilter "
                   "caps=\"video/x-raw,format=I420,width=%1,height=%2\"")
            .arg(size.width())
            .arg(size.height())
            .arg(framesPerSecond);
    }
    // A screen source that stops (an error, a closed window) ends its stream; that end must
    // not reach the sender the camera goes back on.
    static void dropEndOfStream(GstElement* input) {
        GstPad* src = gst_element_get_static_pad(input, "src");
        gst_pad_add_probe(
            src, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
                return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS
                           ? GST_PAD_PROBE_DROP
                           : GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        gst_object_unref(src);
    }
    GstElement* makeWebrtc() {
        GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!webrtc) {
            throw core::StateError(QStringLiteral("webrtcbin missing"));
        }
        g_object_set_data(G_OBJECT(webrtc), "orbelin-epoch", GINT_TO_POINTER(epoch_));
        linkUp_ = false;
        g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(pipeline_), webrtc);
        applyIce(webrtc, ice_);
        g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(&GstPeerLink::onCandidate), this);
        g_signal_connect(webrtc, "notify::ice-connection-state",
                         G_CALLBACK(&GstPeerLink::onIceState), this);
        g_signal_connect(webrtc, "notify::connection-state",
                         G_CALLBACK(&GstPeerLink::onConnectionState), this);
        remote_->watch(webrtc);
        tuneReceiving(webrtc);
        return webrtc;
    }
    // A new webrtcbin with the kept settings gets feeds of its own from the senders' tees; the
    // old one goes with its feeds and decoders once its tee pads are idle. The frame counters
    // stay. The senders never wait on a connection: one that never connected holds its pads
    // blocked, and only its own leaky queue notices.
    QCoro::Task<void> replaceWebrtc() {
        GstElement* old = webrtc_;
        std::vector<Feed> oldFeeds;
        oldFeeds.swap(feeds_);
        ++epoch_;
        g_signal_handlers_disconnect_by_data(old, this);
        remote_->unwatch(old);
        const std::vector<GstElement*> oldRemote = remote_->release();
        webrtc_ = makeWebrtc();
        if (!gst_element_sync_state_with_parent(webrtc_)) {
            throw core::StateError(QStringLiteral("media did not restart"));
        }
        // The media lines in the order of the first offer: audio, then video.
        feed(audioOut_);
        if (videoBin_) {
            feed(videoOut_);
        } else if (videoReceiver_) {
            addVideoReceiver(webrtc_);
        }
        for (const Feed& f : oldFeeds) {
            co_await unlinkWhenIdle(f.teePad);
        }
        if (!pipeline_) {  // closed meanwhile: the old parts went with the pipeline
            for (const Feed& f : oldFeeds) {
                gst_object_unref(f.teePad);
                gst_object_unref(f.sink);
            }
            throw core::StateError(QStringLiteral("closed"));
        }
        stopForRemoval(old);
        for (const Feed& f : oldFeeds) {
            stopForRemoval(f.queue);
            gst_element_release_request_pad(f.tee, f.teePad);
            gst_object_unref(f.teePad);
            gst_object_unref(f.sink);
            gst_bin_remove(GST_BIN(pipeline_), f.queue);
        }
        for (GstElement* element : oldRemote) {
            stopForRemoval(element);
        }
        gst_bin_remove(GST_BIN(pipeline_), old);
        for (GstElement* element : oldRemote) {
            gst_bin_remove(GST_BIN(pipeline_), element);
        }
        remoteUfrag_.clear();
    }
    // Stops an element that is about to leave the running pipeline. Its state is locked first:
    // a state change of the pipeline finishing on another thread (after an element went
    // async) would otherwise start it again before it is removed, and it would then be freed
    // with its streaming thread still running.
    static void stopForRemoval(GstElement* element) {
        gst_element_set_locked_state(element, TRUE);
        gst_element_set_state(element, GST_STATE_NULL);
    }
    static void linkPads(GstPad* src, GstPad* sink) {
        if (gst_pad_link(src, sink) != GST_PAD_LINK_OK) {
            qCDebug(lcCalls) << "call: media branch not linked";
        }
    }
    static void linkStatic(GstElement* from, GstElement* to) {
        GstPad* src = gst_element_get_static_pad(from, "src");
        GstPad* sink = gst_element_get_static_pad(to, "sink");
        linkPads(src, sink);
        gst_object_unref(src);
        gst_object_unref(sink);
    }
    // The tee after a sender's payloader; each connection feeds from a pad of it.
    GstElement* senderOut(GstElement* bin) {
        GstElement* tee = gst_element_factory_make("tee", nullptr);
        g_object_set(tee, "allow-not-linked", TRUE, nullptr);
        gst_bin_add(GST_BIN(pipeline_), tee);
        linkStatic(bin, tee);
        return tee;
    }
    // A tee pad, a leaky queue and a sink pad of the current webrtcbin: while the connection
    // holds its pads, what does not fit in the queue goes.
    void feed(GstElement* tee) {
        GstElement* queue = gst_element_factory_make("queue", nullptr);
        g_object_set(queue, "leaky", 1, "max-size-buffers", kFeedQueuePackets, "max-size-bytes", 0U,
                     "max-size-time", guint64{0}, nullptr);
        gst_bin_add(GST_BIN(pipeline_), queue);
        GstPad* queueSrc = gst_element_get_static_pad(queue, "src");
        GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
        linkPads(queueSrc, sink);
        gst_object_unref(queueSrc);
        gst_element_sync_state_with_parent(queue);
        GstPad* teePad = gst_element_request_pad_simple(tee, "src_%u");
        GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
        linkPads(teePad, queueSink);
        gst_object_unref(queueSink);
        // Nothing goes out before the connection is up: the far side would get stale media.
        const gulong hold =
            linkUp_ ? 0
                    : gst_pad_add_probe(
                          teePad,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; },
                          nullptr, nullptr);
        feeds_.push_back(Feed{tee, teePad, queue, sink, hold});
    }
    // The far side reads codecs, channels and streams off an offer or answer, which webrtcbin
    // writes from its sink pads' caps; a new feed gets them with the first buffer its tee
    // hands on. A short wait for them, as a camera that is off sends nothing.
    QCoro::Task<void> feedsNegotiated() {
        const auto ready = [this] {
            return std::all_of(feeds_.begin(), feeds_.end(),
                               [](const Feed& f) { return gst_pad_has_current_caps(f.sink); });
        };
        for (auto waited = std::chrono::milliseconds(0); !ready() && waited < kFeedCapsWait;
             waited += kFeedCapsPoll) {
            co_await QCoro::sleepFor(kFeedCapsPoll);
            need();  // closed meanwhile
        }
    }
    // The connection is up: its feeds open, and the far decoder gets a key frame to start at.
    void openFeeds() {
        for (Feed& f : feeds_) {
            if (f.hold) {
                gst_pad_remove_probe(f.teePad, f.hold);
                f.hold = 0;
            }
        }
        requestKeyFrame();
    }
    void requestKeyFrame() {
        if (encoder_) {
            gst_element_send_event(encoder_, gst_video_event_new_upstream_force_key_unit(
                                                 GST_CLOCK_TIME_NONE, TRUE, 0));
        }
    }
    bool isFeed(GstObject* source) const {
        return std::any_of(feeds_.begin(), feeds_.end(), [source](const Feed& f) {
            return gst_object_has_as_ancestor(source, GST_OBJECT(f.queue));
        });
    }
    static QString iceUfragOf(const GstSDPMessage* sdp) {
        if (const gchar* value = gst_sdp_message_get_attribute_val(sdp, "ice-ufrag")) {
            return QString::fromUtf8(value);
        }
        for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
            const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
            if (const gchar* value = gst_sdp_media_get_attribute_val(media, "ice-ufrag")) {
                return QString::fromUtf8(value);
            }
        }
        return {};
    }
    QCoro::Task<core::Json> setLocal(GstStructure* reply, const char* field) {
        throwIfError(reply, false);
        GstWebRTCSessionDescription* description = nullptr;
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
        gst_structure_free(reply);
        if (!description) {
            throw core::StateError(QStringLiteral("no session description"));
        }
        if (!webrtc_) {  // closed while the description was made
            gst_webrtc_session_description_free(description);
            throw core::StateError(QStringLiteral("closed"));
        }
        gchar* text = gst_sdp_message_as_text(description->sdp);
        const core::Json out{{"type", field}, {"sdp", text}};
        g_free(text);
        GstStructure* done = co_await runPromise([this, description](GstPromise* p) {
            g_signal_emit_by_name(webrtc_, "set-local-description", description, p);
        });
        gst_webrtc_session_description_free(description);
        throwIfError(done);
        co_return out;
    }
    void need() const {
        if (!webrtc_ || isClosed()) {
            throw core::StateError(QStringLiteral("not connected"));
        }
    }
    void stop() {
        if (!pipeline_) {
            return;
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        bus_.reset();
        if (webrtc_) {
            g_signal_handlers_disconnect_by_data(webrtc_, this);
            remote_->unwatch(webrtc_);
        }
        remote_->release();  // they go with the pipeline
        if (mic_) {
            gst_object_unref(mic_);
        }
        if (camera_) {
            gst_object_unref(camera_);
        }
        if (encoder_) {
            gst_object_unref(encoder_);
        }
        if (selector_) {
            for (GstPad* pad : {cameraInput_.selectorPad, screenInput_.selectorPad}) {
                if (pad) {
                    gst_object_unref(pad);
                }
            }
            gst_object_unref(selector_);
        }
        cameraInput_ = screenInput_ = {};
        for (const Feed& f : feeds_) {
            gst_object_unref(f.teePad);
            gst_object_unref(f.sink);
        }
        feeds_.clear();
        gst_object_unref(pipeline_);
        pipeline_ = webrtc_ = mic_ = camera_ = audioBin_ = videoBin_ = selector_ = encoder_ =
            nullptr;
        audioOut_ = videoOut_ = nullptr;
        --gLivePipelines;
    }

    GstSources sources_;
    GstElement* pipeline_ = nullptr;
    std::unique_ptr<GstBusWatch> bus_;
    GstElement* webrtc_ = nullptr;
    GstElement* audioBin_ = nullptr;
    GstElement* videoBin_ = nullptr;
    GstElement* audioOut_ = nullptr;  // the senders' tees, owned by the pipeline
    GstElement* videoOut_ = nullptr;
    struct Feed {
        GstElement* tee;
        GstPad* teePad;
        GstElement* queue;
        GstPad* sink;  // of the webrtcbin
        gulong hold;   // drops what comes before the connection is up
    };
    std::vector<Feed> feeds_;  // of the current webrtcbin
    GstElement* mic_ = nullptr;
    GstElement* camera_ = nullptr;    // the current camera's valve
    GstElement* selector_ = nullptr;  // camera or screen, before the encoder
    GstElement* encoder_ = nullptr;
    VideoInput cameraInput_;
    VideoInput screenInput_;
    int cameraIndex_ = 0;
    bool videoReceiver_ = false;  // a receive-only video line was added to a voice call
    IceConfig ice_;
    int epoch_ = 0;        // of the current webrtcbin; bumped when one is replaced
    bool linkUp_ = false;  // the current webrtcbin connected (its feeds are open)
    QString remoteUfrag_;  // of the last remote description applied
    std::unique_ptr<GstRemoteMedia> remote_;  // the far side's decoders and counts
};

}  // namespace

GstSources GstSources::testPattern(int pattern) {
    GstSources s;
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
    link->open();
    co_return link;
}

QCoro::Task<void> GstCallMedia::setSpeakerphone(bool on) {
    speaker_ = on;
    co_return;
}

int GstCallMedia::livePipelines() {
    return gLivePipelines.load();
}

RemoteMediaStats remoteMediaStats(const CallPeerLink& link) {
    const auto* gst = dynamic_cast<const GstPeerLink*>(&link);
    return gst ? gst->stats() : RemoteMediaStats{};
}

}  // namespace orbelin::calls
