/*
 * Decodes the far side's media and counts what comes out. A source pad appearing on a watched
 * connection gets probes for arrival time and video bytes, then a decodebin; a pad of that
 * decodebin gets a bin ending in an appsink, whose callback updates the counts. Both steps insert
 * their element through plug(), which records it for release(). Streaming threads write the counts
 * and stats() copies them out, under the mutex in Shared, while mutex_ guards just the element
 * list. Probes and sinks hold plain pointers into this object or its counts, so they must have
 * stopped before it is destroyed.
 */
#include "features/calls_media/gst_remote_media.h"

#include "features/calls_media/gst_webrtc_support.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>

namespace orbelin::calls {

// Has its own mutex, so counting a sample does not wait for the element list that plug() and
// release() lock.
struct GstRemoteMedia::Shared {
    std::mutex mutex;
    RemoteMediaStats stats;
};

namespace {

const char* const kArrivalsKey = "orbelin-rtp-arrivals";

// Gives up one share, held in a heap-allocated shared_ptr because GObject data and probe data are
// plain pointers.
void deleteArrivals(gpointer data) {
    delete static_cast<std::shared_ptr<RtpArrivals>*>(data);
}

}  // namespace

struct GstRemoteMedia::Callbacks {
    // A pad has no current caps until a caps event has reached it; the query then tells what it
    // could carry. No structure or no media field gives false.
    static bool isVideoRtp(GstPad* pad) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) {
            caps = gst_pad_query_caps(pad, nullptr);
        }
        const GstStructure* first = firstStructure(caps);
        // Worked out before the unref, since the structure belongs to the caps.
        const bool video =
            first && g_strcmp0(gst_structure_get_string(first, "media"), "video") == 0;
        gst_caps_unref(caps);
        return video;
    }
    // The far side's video as it came, for its bit rate.
    static GstPadProbeReturn countVideoBytes(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* shared = static_cast<Shared*>(data);
        const gsize size = gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
        std::lock_guard lock(shared->mutex);
        shared->stats.videoBytes += static_cast<qint64>(size);
        return GST_PAD_PROBE_OK;
    }
    static GstPadProbeReturn stampArrival(GstPad*, GstPadProbeInfo*, gpointer data) {
        (*static_cast<std::shared_ptr<RtpArrivals>*>(data))->lastMs.store(monotonicMs());
        return GST_PAD_PROBE_OK;
    }
    static void onRemotePad(GstElement* webrtc, GstPad* pad, gpointer data) {
        auto* self = static_cast<GstRemoteMedia*>(data);
        // webrtcbin announces its sink pads, which take what this side sends, through the same
        // signal.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
            return;
        }
        // A pad comes with the first packet of a stream.
        if (const auto* arrivals = static_cast<std::shared_ptr<RtpArrivals>*>(
                g_object_get_data(G_OBJECT(webrtc), kArrivalsKey))) {
            (*arrivals)->lastMs.store(monotonicMs());
            // The probe owns its own share of the stamp, so the stamp stays valid even if the
            // connection's entry is freed first.
            gst_pad_add_probe(pad,
                              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                           GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              &stampArrival, new std::shared_ptr<RtpArrivals>(*arrivals),
                              &deleteArrivals);
        }
        if (isVideoRtp(pad)) {
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &countVideoBytes, self->shared_.get(),
                              nullptr);
        }
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        // Connected before plug() starts the element, so no decoded pad can appear unheard.
        g_signal_connect(decode, "pad-added", G_CALLBACK(&onDecodedPad), self);
        self->plug(decode, pad);
    }
    // Caps that do not start with video/ are taken as audio: video/x-raw gets the first branch,
    // audio/x-raw the second.
    static void onDecodedPad(GstElement*, GstPad* pad, gpointer data) {
        auto* self = static_cast<GstRemoteMedia*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) {
            caps = gst_pad_query_caps(pad, nullptr);
        }
        const GstStructure* first = firstStructure(caps);
        const bool video = first && g_str_has_prefix(gst_structure_get_name(first), "video/");
        gst_caps_unref(caps);
        // TRUE exposes the queue's open input as the bin's own pad, named sink, which plug() looks
        // up. With sync=false the sink takes buffers as they come instead of waiting for their
        // clock time.
        GstElement* bin = gst_parse_bin_from_description(
            video ? "queue ! videoconvert ! video/x-raw,format=I420 ! appsink name=frames "
                    "sync=false"
                  : "queue ! audioconvert ! audio/x-raw,format=F32LE ! appsink name=frames "
                    "sync=false",
            TRUE, nullptr);
        if (!bin) {
            return;
        }
        if (video) {
            std::lock_guard lock(self->shared_->mutex);
            ++self->shared_->stats.videoStreams;
        }
        GstElement* appsink = gst_bin_get_by_name(GST_BIN(bin), "frames");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = video ? &onVideoSample : &onAudioSample;
        // The struct is copied, so a local one will do. It is set before plug() starts the bin, so
        // the first sample is counted too.
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, self->shared_.get(), nullptr);
        gst_object_unref(appsink);
        self->plug(bin, pad);
    }
    static GstFlowReturn onVideoSample(GstAppSink* sink, gpointer data) {
        auto* shared = static_cast<Shared*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) {
            return GST_FLOW_OK;
        }
        int width = 0;
        int height = 0;
        // The caps belong to the sample, so the size is read before the sample is let go. A
        // missing field leaves 0.
        const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        gst_sample_unref(sample);
        std::lock_guard lock(shared->mutex);
        ++shared->stats.videoFrames;
        shared->stats.lastFrameSize = QSize(width, height);
        return GST_FLOW_OK;
    }
    static GstFlowReturn onAudioSample(GstAppSink* sink, gpointer data) {
        auto* shared = static_cast<Shared*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) {
            return GST_FLOW_OK;
        }
        GstMapInfo map;
        float peak = 0.0F;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // The F32LE caps filter before the sink is what allows reading the bytes as floats.
            const auto* samples = reinterpret_cast<const float*>(map.data);
            for (gsize i = 0; i < map.size / sizeof(float); ++i) {
                peak = std::max(peak, std::fabs(samples[i]));
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        std::lock_guard lock(shared->mutex);
        ++shared->stats.audioBuffers;
        // Full scale, 1.0, gives 0 dB and 0.5 gives about -6 dB; the loudest value so far is kept.
        // Silence, or a buffer that could not be mapped, leaves the peak at 0, whose logarithm is
        // minus infinity, so it counts as a buffer only.
        if (peak > 0.0F) {
            shared->stats.audioPeakDb =
                std::max(shared->stats.audioPeakDb, 20.0 * std::log10(static_cast<double>(peak)));
        }
        return GST_FLOW_OK;
    }
};

GstRemoteMedia::GstRemoteMedia(GstElement* pipeline)
    : pipeline_(pipeline), shared_(std::make_shared<Shared>()) {}

GstRemoteMedia::~GstRemoteMedia() = default;

void GstRemoteMedia::watch(GstElement* webrtc, std::shared_ptr<RtpArrivals> arrivals) {
    // Stored before the signal is connected, so that onRemotePad finds it for the first pad. The
    // element owns this share and frees it through deleteArrivals.
    g_object_set_data_full(G_OBJECT(webrtc), kArrivalsKey,
                           new std::shared_ptr<RtpArrivals>(std::move(arrivals)), &deleteArrivals);
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(&Callbacks::onRemotePad), this);
}

// Stops new pads from being decoded; streams already plugged go on until their elements from
// release() are stopped.
void GstRemoteMedia::unwatch(GstElement* webrtc) {
    g_signal_handlers_disconnect_by_data(webrtc, this);
}

// Swapping under the lock empties the list, so a second call gives only what was plugged since.
// The pointers carry no reference: the pipeline still owns the elements.
std::vector<GstElement*> GstRemoteMedia::release() {
    std::vector<GstElement*> out;
    {
        std::lock_guard lock(mutex_);
        out.swap(elements_);
    }
    for (GstElement* element : out) {
        g_signal_handlers_disconnect_by_data(element, this);
    }
    return out;
}

RemoteMediaStats GstRemoteMedia::stats() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->stats;
}

// Runs on streaming threads, hence the lock. The pipeline takes ownership of the element, and
// elements_ merely remembers it.
void GstRemoteMedia::plug(GstElement* element, GstPad* from) {
    gst_bin_add(GST_BIN(pipeline_), element);
    {
        std::lock_guard lock(mutex_);
        elements_.push_back(element);
    }
    // Needs the parent set by gst_bin_add. Bringing the element to the pipeline's state before
    // linking means its pads are active when the first buffer arrives.
    gst_element_sync_state_with_parent(element);
    GstPad* sink = gst_element_get_static_pad(element, "sink");
    gst_pad_link(from, sink);
    gst_object_unref(sink);
}

}  // namespace orbelin::calls
