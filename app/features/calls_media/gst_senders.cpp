#include "features/calls_media/gst_senders.h"

#include "core/base/state_error.h"
#include "features/calls/calls_log.h"
#include "features/calls_media/gst_call_pipeline.h"
#include "features/calls_media/gst_webrtc_support.h"
#include "features/calls_media/screen_capture_area.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>

namespace orbelin::calls {

namespace {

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

// H.264 for a far side without VP8: openh264 at low complexity with the same constant bit
// rate rule, a key frame every 48 frames, and the parameter sets with every key frame (a new
// connection starts at one).
const QLatin1String kH264Encoding(
    "usage-type=camera complexity=low rate-control=bitrate gop-size=48 enable-frame-skip=false");
constexpr double kBitsPerPixel = 0.068;

// The payloader's caps name the payload number (and H.264's profile), which the payloader
// then takes and webrtcbin writes into the session description.
QString rtpCaps(const SendFormat& format) {
    switch (format.codec) {
        case SendFormat::Codec::opus:
            return QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,payload=%1")
                .arg(format.payload);
        case SendFormat::Codec::vp8:
            return QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,payload=%1")
                .arg(format.payload);
        case SendFormat::Codec::h264:
            return QStringLiteral(
                       "application/x-rtp,media=video,encoding-name=H264,payload=%1,"
                       "packetization-mode=(string)1,profile-level-id=(string)%2")
                .arg(format.payload)
                .arg(format.profileLevelId);
    }
    return {};
}

void setCaps(GstElement* capsfilter, const SendFormat& format) {
    GstCaps* caps = gst_caps_from_string(rtpCaps(format).toUtf8().constData());
    g_object_set(capsfilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// A source's frames as the encoder takes them: frames over the call's rate dropped first
// (a slower source keeps its rate: doubled frames cost the encoder for nothing), then
// colour conversion and scaling in one pass, to I420 at the call's size.
QString rawVideo(QSize size, int framesPerSecond) {
    return QStringLiteral(
               " ! videorate drop-only=true max-rate=%3 ! videoconvertscale ! capsfilter "
               "caps=\"video/x-raw,format=I420,width=%1,height=%2\"")
        .arg(size.width())
        .arg(size.height())
        .arg(framesPerSecond);
}

// A screen source that stops (an error, a closed window) ends its stream; that end must
// not reach the sender the camera goes back on.
void dropEndOfStream(GstElement* input) {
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

// Borrowed: the bin is only compared, so no reference is taken.
GstElement* cameraBinOf(GstElement* valve) {
    return valve ? GST_ELEMENT_PARENT(valve) : nullptr;
}

bool hasH264Encoder() {
    GstElementFactory* factory = gst_element_factory_find("openh264enc");
    if (!factory) {
        return false;
    }
    gst_object_unref(factory);
    return true;
}

}  // namespace

GstSenders::GstSenders(GstCallPipeline& pipeline, const GstSources& sources)
    : pipeline_(pipeline), sources_(sources) {}

GstSenders::~GstSenders() {
    release();
}

void GstSenders::open(bool video) {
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
            " ! volume name=mic ! queue ! opusenc ! rtpopuspay ! capsfilter name=rtpcaps "
            "caps=\"%1\"")
            .arg(rtpCaps(SendFormat{SendFormat::Codec::opus, audioPayload_, {}}));
    audioBin_ = pipeline_.addBin(audio);
    audioOut_ = pipeline_.addTee(audioBin_);
    mic_ = gst_bin_get_by_name(GST_BIN(audioBin_), "mic");
    audioCaps_ = gst_bin_get_by_name(GST_BIN(audioBin_), "rtpcaps");
    if (video) {
        buildVideoSender();
        cameraInput_ = attachInput(cameraBin(cameraFragment()));
        GstCallPipeline::start(cameraInput_.bin);
        g_object_set(selector_, "active-pad", cameraInput_.selectorPad, nullptr);
    }
}

void GstSenders::setMicMuted(bool muted) {
    if (mic_) {
        g_object_set(mic_, "mute", muted ? TRUE : FALSE, nullptr);
    }
}

void GstSenders::setCameraEnabled(bool on) {
    if (camera_) {
        g_object_set(camera_, "drop", on ? FALSE : TRUE, nullptr);
    }
}

void GstSenders::switchCamera() {
    if (!cameraInput_.bin) {
        return;
    }
    const int count = cameraCount();
    if (count < 2) {
        return;
    }
    cameraIndex_ = (cameraIndex_ + 1) % count;
    VideoInput old = cameraInput_;
    // Linked before it plays: a source that pushes into an unlinked pad stops with an error.
    cameraInput_ = attachInput(cameraBin(cameraFragment()));
    GstCallPipeline::start(cameraInput_.bin);
    if (screenInput_.bin == nullptr) {
        g_object_set(selector_, "active-pad", cameraInput_.selectorPad, nullptr);
    }
    detachInput(old);
}

bool GstSenders::startScreen(const std::optional<QString>& sourceId,
                             const std::function<void(GstElement*)>& feedNew) {
    if (screenInput_.bin) {
        return false;
    }
    const bool added = videoBin_ == nullptr;
    GstElement* screen = pipeline_.addSource(screenFragment(sourceId));
    dropEndOfStream(screen);
    if (added) {
        // The whole way to the connection stands before the first frame comes: the key
        // frame the encoder starts with must not go to a tee without pads.
        buildVideoSender();
        feedNew(videoOut_);
        for (GstElement* element : {videoBin_, encoderBin_, videoOut_}) {
            gst_element_sync_state_with_parent(element);
        }
    }
    screenInput_ = attachInput(screen);
    g_object_set(selector_, "active-pad", screenInput_.selectorPad, nullptr);
    GstCallPipeline::start(screen);
    requestKeyFrame();  // a screen of the camera's size would go on from the camera's frames
    return added;
}

void GstSenders::stopScreen() {
    if (!screenInput_.bin) {
        return;
    }
    if (cameraInput_.bin) {
        g_object_set(selector_, "active-pad", cameraInput_.selectorPad, nullptr);
    }
    const VideoInput screen = screenInput_;
    screenInput_ = {};
    detachInput(screen);  // a sender added for the screen stays and sends nothing
}

QCoro::Task<std::vector<int>> GstSenders::follow(const SdpSession& offer) {
    std::vector<int> rejected;
    bool audio = false;
    bool video = false;
    for (int i = 0; i < static_cast<int>(offer.media.size()); ++i) {
        const SdpMedia& media = offer.media.at(static_cast<std::size_t>(i));
        if (media.rejected()) {
            continue;
        }
        if (media.kind == QLatin1String("audio") && !std::exchange(audio, true)) {
            const std::optional<SendFormat> format = audioFormatFor(media);
            if (!format) {
                rejected.push_back(i);
            } else if (format->payload != audioPayload_) {
                audioPayload_ = format->payload;
                setCaps(audioCaps_, *format);
            }
        } else if (media.kind == QLatin1String("video") && !std::exchange(video, true) &&
                   videoBin_) {
            std::optional<SendFormat> format = videoFormatFor(media);
            if (format && format->codec == SendFormat::Codec::h264 && !hasH264Encoder()) {
                format.reset();  // a GStreamer without openh264: rejected, not one-way
            }
            if (!format) {
                rejected.push_back(i);
            } else if (*format != videoFormat_) {
                co_await useVideoFormat(*format);
            }
        }
    }
    co_return rejected;
}

std::vector<std::pair<GstElement*, int>> GstSenders::payloads() const {
    std::vector<std::pair<GstElement*, int>> out;
    if (audioOut_) {
        out.emplace_back(audioOut_, audioPayload_);
    }
    if (videoOut_) {
        out.emplace_back(videoOut_, videoFormat_.payload);
    }
    return out;
}

// Another number of the same codec is the payloader's caps only. Another codec is another
// encoder in place of the current one, swapped in between two frames; its caps reach the
// connections through the tee.
QCoro::Task<void> GstSenders::useVideoFormat(SendFormat format) {
    if (format.codec == videoFormat_.codec &&
        format.profileLevelId == videoFormat_.profileLevelId) {
        GstElement* caps = gst_bin_get_by_name(GST_BIN(encoderBin_), "rtpcaps");
        setCaps(caps, format);
        gst_object_unref(caps);
        videoFormat_ = format;
        co_return;
    }
    GstElement* next = addEncoder(format);
    gst_element_sync_state_with_parent(next);
    GstElement* old = encoderBin_;
    GstPad* from = gst_element_get_static_pad(videoBin_, "src");
    GstPad* oldSink = gst_element_get_static_pad(old, "sink");
    GstPad* oldSrc = gst_element_get_static_pad(old, "src");
    GstPad* nextSink = gst_element_get_static_pad(next, "sink");
    GstPad* nextSrc = gst_element_get_static_pad(next, "src");
    GstPad* teeSink = gst_pad_get_peer(oldSrc);
    co_await changeWhenIdle(from, [=] {
        gst_pad_unlink(from, oldSink);
        if (teeSink) {
            gst_pad_unlink(oldSrc, teeSink);
            GstCallPipeline::linkPads(nextSrc, teeSink);
        }
        // The stream's caps go to the new encoder by hand: found idle in the middle of handing
        // on its sticky events, the pad would count the caps as handed on to the new peer
        // too, and the encoder would get frames without them.
        gst_pad_sticky_events_foreach(
            from,
            [](GstPad*, GstEvent** event, gpointer sink) -> gboolean {
                gst_pad_send_event(static_cast<GstPad*>(sink), gst_event_ref(*event));
                return TRUE;
            },
            nextSink);
        GstCallPipeline::linkPads(from, nextSink);
    });
    for (GstPad* pad : {from, oldSink, oldSrc, nextSink, nextSrc, teeSink}) {
        if (pad) {
            gst_object_unref(pad);
        }
    }
    if (!pipeline_.isRunning() || encoderBin_ != old) {  // closed meanwhile
        throw core::StateError(QStringLiteral("closed"));
    }
    GstCallPipeline::stopForRemoval(old);
    gst_bin_remove(GST_BIN(pipeline_.element()), old);
    gst_object_unref(encoder_);
    encoder_ = gst_bin_get_by_name(GST_BIN(next), "venc");
    encoderBin_ = next;
    videoFormat_ = format;
}

// The encoder and payloader of a video format, in the pipeline and not yet linked.
GstElement* GstSenders::addEncoder(const SendFormat& format) {
    QString encoder;
    if (format.codec == SendFormat::Codec::h264) {
        const QSize size = sources_.videoSize;
        const auto bitrate = static_cast<qint64>(kBitsPerPixel * size.width() * size.height() *
                                                 sources_.framesPerSecond);
        encoder = QStringLiteral(
                      "openh264enc name=venc %1 bitrate=%2 ! rtph264pay config-interval=-1 "
                      "aggregate-mode=zero-latency")
                      .arg(kH264Encoding)
                      .arg(bitrate);
    } else {
        encoder = QStringLiteral("vp8enc name=venc %1 ! rtpvp8pay").arg(kVideoEncoding);
    }
    return pipeline_.addBin(
        encoder + QStringLiteral(" ! capsfilter name=rtpcaps caps=\"%1\"").arg(rtpCaps(format)));
}

void GstSenders::requestKeyFrame() {
    if (encoder_) {
        gst_element_send_event(
            encoder_, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    }
}

bool GstSenders::isInScreen(GstObject* object) const {
    return screenInput_.bin && gst_object_has_as_ancestor(object, GST_OBJECT(screenInput_.bin));
}

void GstSenders::release() {
    for (GstElement** element : {&mic_, &audioCaps_, &camera_, &encoder_}) {
        if (*element) {
            gst_object_unref(*element);
            *element = nullptr;
        }
    }
    if (selector_) {
        for (GstPad* pad : {cameraInput_.selectorPad, screenInput_.selectorPad}) {
            if (pad) {
                gst_object_unref(pad);
            }
        }
        gst_object_unref(selector_);
        selector_ = nullptr;
    }
    cameraInput_ = screenInput_ = {};
    audioBin_ = videoBin_ = encoderBin_ = audioOut_ = videoOut_ = nullptr;
}

// Camera and screen inputs meet at one selector before the encoder.
void GstSenders::buildVideoSender() {
    videoBin_ =
        pipeline_.addBin(QStringLiteral("input-selector name=videosel sync-streams=false ! queue"));
    selector_ = gst_bin_get_by_name(GST_BIN(videoBin_), "videosel");
    encoderBin_ = addEncoder(videoFormat_);
    GstCallPipeline::linkStatic(videoBin_, encoderBin_);
    encoder_ = gst_bin_get_by_name(GST_BIN(encoderBin_), "venc");
    videoOut_ = pipeline_.addTee(encoderBin_);
}

GstSenders::VideoInput GstSenders::attachInput(GstElement* source) {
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

void GstSenders::detachInput(const VideoInput& input) {
    if (input.bin == cameraBinOf(camera_)) {
        gst_object_unref(camera_);
        camera_ = nullptr;
    }
    GstCallPipeline::stopForRemoval(input.bin);
    GstPad* src = gst_element_get_static_pad(input.bin, "src");
    gst_pad_unlink(src, input.ghost);
    gst_object_unref(src);
    gst_element_remove_pad(videoBin_, input.ghost);
    gst_element_release_request_pad(selector_, input.selectorPad);
    gst_object_unref(input.selectorPad);
    gst_bin_remove(GST_BIN(pipeline_.element()), input.bin);
}

int GstSenders::cameraCount() const {
    return std::max<int>(1, static_cast<int>(sources_.cameras.size()));
}

QString GstSenders::cameraFragment() const {
    return sources_.cameras.empty() ? sources_.video : sources_.cameras.at(cameraIndex_);
}

// A camera scaled to the call's size and rate, with its on/off valve.
GstElement* GstSenders::cameraBin(const QString& source) {
    GstElement* bin =
        pipeline_.addSource(source + rawVideo(sources_.videoSize, sources_.framesPerSecond) +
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

bool GstSenders::isCameraOff() const {
    gboolean drop = FALSE;
    g_object_get(camera_, "drop", &drop, nullptr);
    return drop;
}

// The X11 capturer grabs the chosen screen's area or window; other sources (the tests'
// patterns) take no id. An id that names nothing on this display fails the share.
QString GstSenders::screenFragment(const std::optional<QString>& sourceId) const {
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

}  // namespace orbelin::calls
