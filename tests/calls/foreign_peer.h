/*
 * Runs a GStreamer pipeline in which test sources feed a webrtcbin and received tracks are decoded
 * into appsinks that count buffers. Building waits until the sources have caps; after that the
 * peer can either offer and accept an answer, or answer an offer on a rebuilt pipeline.
 * Descriptions are exchanged by blocking on promises, while candidates travel separately through
 * onCandidate and addCandidate. Callbacks from GStreamer's threads add to atomic counts or post to
 * the Qt event loop, where a generation number drops candidates of a pipeline already torn down.
 */
#pragma once

// A far side that is not this engine: a bare webrtcbin that numbers its payloads as other
// widespread WebRTC stacks do (Opus 109, VP8 120) or sends H.264 only, asks for RTX, RED and
// ULPFEC on its video line, and offers as the caller or answers the engine's offers. Its
// restart is a new webrtcbin with the process's one certificate, so its fingerprint stays as
// a stack's that restarts only ICE.
// What comes back is decoded into counts.
#include "core/base/json.h"
#include "features/calls_media/gst_webrtc_support.h"
#include "support/async_test.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbelin::test {

class ForeignPeer {
public:
    struct Options {
        // These are starting values: answer() overwrites them with the offer's numbers, and later
        // builds keep using those.
        int opus = 109;
        int video = 120;    // 0: a voice call, no video line
        bool h264 = false;  // H.264 constrained baseline in place of VP8
    };
    // Written on GStreamer's streaming threads while the test reads them, hence the atomics. They
    // add up over rebuilds, so a test of a restart has to compare with the values from before it.
    struct Counts {
        std::atomic<int> videoFrames{0};
        std::atomic<int> audioBuffers{0};
        std::atomic<int> loudBuffers{0};  // above -40 dBFS
    };

    explicit ForeignPeer(Options options) : options_(options) { build(); }
    ~ForeignPeer() { teardown(); }
    // Signal handlers hold this object's address, and a copy would share the one pipeline
    // reference.
    ForeignPeer(const ForeignPeer&) = delete;
    ForeignPeer& operator=(const ForeignPeer&) = delete;

    // Its candidates, on the event loop.
    std::function<void(const core::Json&)> onCandidate;
    const Counts& counts() const { return *counts_; }

    // {"type":"offer","sdp"} as such a stack writes it: its own description plus
    // extmap-allow-mixed and transport-cc, which this engine does not take up.
    core::Json offer() {
        // describe() has already set the local description, so the line added below appears in the
        // returned text but not in webrtcbin's own state.
        std::string sdp = describe("offer");
        insertAfter(sdp, "t=0 0\r\n", "a=extmap-allow-mixed\r\n");
        return core::Json{{"type", "offer"}, {"sdp", sdp}};
    }
    void acceptAnswer(const core::Json& answer) {
        setRemote(GST_WEBRTC_SDP_TYPE_ANSWER, parse(answer));
    }
    // The answer to an offer, a first one or a restart alike, from a new connection whose
    // senders take the offer's numbers (as such stacks do; webrtcbin answers receive-only
    // otherwise).
    core::Json answer(const core::Json& offer) {
        GstSDPMessage* sdp = parse(offer);
        // The numbers must be known before build(), which writes them into the sources' caps. The
        // parsed message does not belong to the pipeline, so it survives the teardown. Candidates
        // for this exchange have to be added after answer() returns, since earlier ones went to
        // the webrtcbin that is dropped here.
        takeNumbersOf(sdp);
        teardown();
        build();
        setRemote(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        return core::Json{{"type", "answer"}, {"sdp", describe("answer")}};
    }
    void addCandidate(const core::Json& c) {
        const std::string text = c.value("candidate", "");
        // An empty text is WebRTC's mark for the end of candidates and is not passed on.
        if (!text.empty()) {
            g_signal_emit_by_name(webrtc_, "add-ice-candidate",
                                  static_cast<guint>(c.value("sdpMLineIndex", 0)), text.c_str());
        }
    }
    // ICE restarted the only way webrtcbin can: everything anew but the counts.
    void restart() {
        // The new webrtcbin has no descriptions, so a fresh offer() and acceptAnswer() must
        // follow. answer() rebuilds by itself and needs no restart() first.
        teardown();
        build();
    }

private:
    // The caller owns the result until it hands it to setRemote().
    static GstSDPMessage* parse(const core::Json& description) {
        const std::string text = description["sdp"].get<std::string>();
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new(&sdp);
        gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()),
                                     static_cast<guint>(text.size()), sdp);
        return sdp;
    }
    // Takes `sdp`.
    void setRemote(GstWebRTCSDPType type, GstSDPMessage* sdp) {
        // The description takes over the message, so freeing it below frees both. That happens
        // only after run() has waited for webrtcbin's reply.
        GstWebRTCSessionDescription* d = gst_webrtc_session_description_new(type, sdp);
        freeReply(run([this, d](GstPromise* p) {
            g_signal_emit_by_name(webrtc_, "set-remote-description", d, p);
        }));
        gst_webrtc_session_description_free(d);
    }
    // The first Opus and the first VP8 (or H.264) number of the offer.
    void takeNumbersOf(const GstSDPMessage* sdp) {
        const char* const videoCodec = options_.h264 ? "H264" : "VP8";
        for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
            const GstSDPMedia* media = gst_sdp_message_get_media(sdp, m);
            const bool audio = g_strcmp0(gst_sdp_media_get_media(media), "audio") == 0;
            // With video at 0 the video line is skipped, so the number stays 0 and the rebuilt
            // pipeline is still voice only.
            for (guint f = 0;
                 (audio || options_.video != 0) && f < gst_sdp_media_formats_len(media); ++f) {
                const int payload = std::atoi(gst_sdp_media_get_format(media, f));
                GstCaps* caps = gst_sdp_media_get_caps_from_media(media, payload);
                // A number that yields no caps, for example one without an rtpmap, is passed over.
                if (!caps) {
                    continue;
                }
                const GstStructure* first = calls::firstStructure(caps);
                const char* name =
                    first ? gst_structure_get_string(first, "encoding-name") : nullptr;
                // GStreamer upper-cases encoding names, so "opus" in the SDP compares as "OPUS".
                // For an audio line "111 63 9" where 111 is Opus, opus goes from 109 to 111 and
                // the search of that line ends. The name points into the caps, so it is compared
                // before they are released.
                const bool match = g_strcmp0(name, audio ? "OPUS" : videoCodec) == 0;
                gst_caps_unref(caps);
                if (match) {
                    (audio ? options_.opus : options_.video) = payload;
                    break;
                }
            }
        }
    }
    // Inserts after the first match; without a match the text stays as it is.
    static void insertAfter(std::string& text, const std::string& anchor, const std::string& line) {
        const auto at = text.find(anchor);
        if (at != std::string::npos) {
            text.insert(at + anchor.size(), line);
        }
    }
    void build() {
        pipeline_ = gst_pipeline_new(nullptr);
        // The capsfilter behind the payloader makes it use the wanted number and gives webrtcbin's
        // sink pad the caps from which the offer is written.
        const std::string audio =
            "audiotestsrc is-live=true wave=sine freq=660 ! audioconvert ! audioresample ! "
            "opusenc ! rtpopuspay ! capsfilter caps=\"application/x-rtp,media=audio,"
            "encoding-name=OPUS,payload=" +
            std::to_string(options_.opus) + "\"";
        // Both variants end in "payload=", and the number and closing quote are added below. A
        // keyframe distance of 24 at 24 frames a second gives a keyframe about every second, so a
        // decoder that starts late soon has a picture. For H.264, config-interval=-1 repeats the
        // parameter sets with each of them.
        const std::string encoder =
            options_.h264 ? "openh264enc complexity=low gop-size=24 ! rtph264pay "
                            "config-interval=-1 aggregate-mode=zero-latency ! capsfilter "
                            "caps=\"application/x-rtp,media=video,encoding-name=H264,"
                            "packetization-mode=(string)1,profile-level-id=(string)42e01f,"
                            "payload="
                          : "vp8enc deadline=1 keyframe-max-dist=24 ! rtpvp8pay ! capsfilter "
                            "caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=";
        const std::string video =
            "videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,"
            "framerate=24/1 ! " +
            encoder + std::to_string(options_.video) + "\"";
        webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
        g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(pipeline_), webrtc_);
        // The order matters: audio is linked first and gets sink_0, video gets sink_1, and the
        // code below relies on these positions.
        const std::vector<std::string> branches =
            options_.video != 0 ? std::vector{audio, video} : std::vector{audio};
        for (const std::string& branch : branches) {
            // TRUE gives the bin a ghost pad for its open end, which is what can be linked to
            // webrtcbin.
            GstElement* bin = gst_parse_bin_from_description(branch.c_str(), TRUE, nullptr);
            if (!bin) {
                throw std::runtime_error("foreign peer: no " + branch);
            }
            gst_bin_add(GST_BIN(pipeline_), bin);
            // Linking requests a new sink pad, and with it webrtcbin creates the transceiver that
            // is configured below.
            gst_element_link(bin, webrtc_);
        }
        GArray* transceivers = nullptr;
        g_signal_emit_by_name(webrtc_, "get-transceivers", &transceivers);
        for (guint i = 0; i < transceivers->len; ++i) {
            auto* t = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
            g_object_set(t, "do-nack", TRUE, nullptr);
            // Index 1 is the video line, if there is one; audio gets retransmission but no FEC.
            if (i == 1) {
                g_object_set(t, "fec-type", GST_WEBRTC_FEC_TYPE_ULP_RED, nullptr);
            }
        }
        g_array_unref(transceivers);
        // Connected before the pipeline plays, so that no candidate or received pad is missed.
        g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(&ForeignPeer::candidate), this);
        g_signal_connect(webrtc_, "pad-added", G_CALLBACK(&ForeignPeer::remotePad), this);
        // Only an outright failure counts: live sources normally report an asynchronous change or
        // no preroll.
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            throw std::runtime_error("foreign peer did not start");
        }
        // The offer takes its codecs from the sink pads' caps.
        GstPad* sink =
            gst_element_get_static_pad(webrtc_, options_.video != 0 ? "sink_1" : "sink_0");
        // Waits for one pad, the video one if there is video. Pumping keeps the event loop running
        // meanwhile, and a missing pad counts as not negotiated.
        const bool negotiated =
            sink && pumpUntil([sink] { return gst_pad_has_current_caps(sink); });
        if (sink) {
            gst_object_unref(sink);
        }
        if (!negotiated) {
            throw std::runtime_error("foreign peer's sources gave no caps");
        }
    }
    void teardown() {
        // Makes a repeated call harmless, without raising the generation again.
        if (!pipeline_) {
            return;
        }
        // Handlers go first, so that webrtcbin no longer calls into this object while it shuts
        // down. The NULL state then stops the streaming threads before the last reference is
        // dropped. webrtc_ belongs to the pipeline and is not released separately.
        g_signal_handlers_disconnect_by_data(webrtc_, this);
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
        pipeline_ = webrtc_ = nullptr;
        // A candidate queued under generation 0 finds 1 when it is delivered, and is dropped.
        ++generation_;
    }
    static void candidate(GstElement*, guint mline, gchar* text, gpointer data) {
        auto* self = static_cast<ForeignPeer*>(data);
        // Copies the text, which belongs to the signal's emitter and may be gone when the queued
        // call runs.
        const core::Json c{
            {"candidate", text}, {"sdpMid", nullptr}, {"sdpMLineIndex", static_cast<int>(mline)}};
        // The signal comes on a thread of webrtcbin, so the candidate is moved to the
        // application's thread, where onCandidate may touch test state.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, c, generation = self->generation_] {
                if (generation == self->generation_ && self->onCandidate) {
                    self->onCandidate(c);
                }
            },
            Qt::QueuedConnection);
    }
    static void remotePad(GstElement*, GstPad* pad, gpointer data) {
        auto* self = static_cast<ForeignPeer*>(data);
        // The signal reports pads of either direction; received media comes out of source pads.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
            return;
        }
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        // Connected before the pads are linked, since data that flows through the link is what
        // makes decodebin add its output pads.
        g_signal_connect(decode, "pad-added", G_CALLBACK(&ForeignPeer::decodedPad), self);
        gst_bin_add(GST_BIN(self->pipeline_), decode);
        // An element added to a running pipeline starts in the NULL state and would not take data
        // until it follows its parent.
        gst_element_sync_state_with_parent(decode);
        GstPad* sink = gst_element_get_static_pad(decode, "sink");
        gst_pad_link(pad, sink);
        gst_object_unref(sink);
    }
    static void decodedPad(GstElement*, GstPad* pad, gpointer data) {
        auto* self = static_cast<ForeignPeer*>(data);
        // Queried rather than read as current caps, which a new pad may not have yet.
        GstCaps* caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* first = calls::firstStructure(caps);
        // Whatever is not raw video is handled as audio.
        const bool video = first && g_str_has_prefix(gst_structure_get_name(first), "video/");
        gst_caps_unref(caps);
        // With sync=false buffers are counted as they arrive, not when the clock says they are
        // due. The audio branch is fixed to F32LE because audioSample() reads the bytes as floats.
        GstElement* bin = gst_parse_bin_from_description(
            video ? "queue ! videoconvert ! appsink name=out sync=false"
                  : "queue ! audioconvert ! audio/x-raw,format=F32LE ! appsink name=out "
                    "sync=false",
            TRUE, nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "out");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = video ? &ForeignPeer::videoSample : &ForeignPeer::audioSample;
        // The sinks get the Counts rather than the peer. That object is allocated once and kept
        // through rebuilds, so the pointer stays valid for each new pipeline.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, self->counts_.get(), nullptr);
        gst_object_unref(sink);
        gst_bin_add(GST_BIN(self->pipeline_), bin);
        gst_element_sync_state_with_parent(bin);
        GstPad* in = gst_element_get_static_pad(bin, "sink");
        gst_pad_link(pad, in);
        gst_object_unref(in);
    }
    static GstFlowReturn videoSample(GstAppSink* sink, gpointer data) {
        // The sample has to be pulled even though its content is unused, or it would stay in the
        // appsink's queue.
        if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
            gst_sample_unref(sample);
            ++static_cast<Counts*>(data)->videoFrames;
        }
        return GST_FLOW_OK;
    }
    // A buffer counts as loud with a sample above -40 dBFS.
    static GstFlowReturn audioSample(GstAppSink* sink, gpointer data) {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) {
            return GST_FLOW_OK;
        }
        auto* counts = static_cast<Counts*>(data);
        GstMapInfo map;
        if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
            const auto* begin = reinterpret_cast<const float*>(map.data);
            // -40 dBFS is 10^(-40/20) = 0.01 of full scale, which is 1.0 for float samples. The
            // absolute value lets negative half-waves count as well. A map of 3840 bytes holds 960
            // samples.
            const bool loud = std::any_of(begin, begin + map.size / sizeof(float),
                                          [](float v) { return std::fabs(v) > 0.01F; });
            gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
            counts->loudBuffers += loud ? 1 : 0;
        }
        gst_sample_unref(sample);
        // Counted even if the buffer could not be mapped, so this is the number of samples pulled,
        // loud or not.
        ++counts->audioBuffers;
        return GST_FLOW_OK;
    }
    static void freeReply(GstStructure* reply) {
        if (reply) {
            gst_structure_free(reply);
        }
    }
    template <typename Start>
    GstStructure* run(Start start) {
        // Blocks the calling thread until webrtcbin replies from its own thread. The reply belongs
        // to the promise, so a copy is returned, which the caller must free; it is null if the
        // reply carries nothing. Candidates posted to a blocked event loop wait there until
        // control returns to it.
        GstPromise* promise = gst_promise_new();
        start(promise);
        gst_promise_wait(promise);
        const GstStructure* reply = gst_promise_get_reply(promise);
        GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
        gst_promise_unref(promise);
        return copy;
    }
    // A new offer or answer ("offer", "answer"), set as the local description; its text.
    std::string describe(const std::string& type) {
        // The type names both the signal, as in "create-offer", and the field of the reply that
        // holds the description.
        GstStructure* reply = run([this, &type](GstPromise* p) {
            g_signal_emit_by_name(webrtc_, ("create-" + type).c_str(), nullptr, p);
        });
        GstWebRTCSessionDescription* d = nullptr;
        if (reply) {
            gst_structure_get(reply, type.c_str(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d,
                              nullptr);
            gst_structure_free(reply);
        }
        // Covers an empty reply as well as one without the field, such as an error.
        if (!d) {
            throw std::runtime_error("foreign peer: no " + type);
        }
        // Setting the local description starts ICE gathering, so candidates begin to arrive from
        // here on.
        freeReply(run([this, d](GstPromise* p) {
            g_signal_emit_by_name(webrtc_, "set-local-description", d, p);
        }));
        // Written from the description as it was created, without waiting for gathering, so the
        // far side needs the candidates from onCandidate as well.
        gchar* text = gst_sdp_message_as_text(d->sdp);
        std::string sdp(text);
        g_free(text);
        gst_webrtc_session_description_free(d);
        return sdp;
    }

    Options options_;
    std::unique_ptr<Counts> counts_ = std::make_unique<Counts>();
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    int generation_ = 0;
};

}  // namespace orbelin::test
