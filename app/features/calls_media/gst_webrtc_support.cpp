/*
 * Helps the call code work with webrtcbin: starts GStreamer, sets up a connection's ICE servers
 * and receiving side, and turns GStreamer's callbacks into coroutines. runPromise and
 * changeWhenIdle share one pattern: a heap-held state goes to a callback that may run on a
 * GStreamer thread, which then queues the completion to the application object's thread, where the
 * state is also deleted. ensureGst must come before the helpers that touch elements or caps.
 */
#include "features/calls_media/gst_webrtc_support.h"

#include "core/base/async/one_shot.h"
#include "core/base/state_error.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace orbelin::calls {

namespace {

// Consecutive packets after which a jitter buffer lets the first ones through, instead of
// holding the first packet for the whole latency (200 ms) in case the next come reordered.
constexpr guint kFaststartPackets = 2;

// The DTLS certificate that every connection of the process uses is made on first use, and
// that takes a noticeable while: it is made ahead, off the event loop.
void warmUpDtls() {
    // A new element has a floating reference; sinking it first makes the unref release it
    // properly.
    if (GstElement* dtls = gst_element_factory_make("dtlsdec", nullptr)) {
        gst_object_unref(gst_object_ref_sink(dtls));
    }
}

// Jitter buffers of the far side's streams start on a few packets in order.
void onWebrtcElement(GstBin*, GstBin*, GstElement* element, gpointer) {
    // The signal reports elements at any depth inside webrtcbin, so the factory name picks out the
    // jitter buffers.
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpjitterbuffer") == 0) {
        g_object_set(element, "faststart-min-packets", kFaststartPackets, nullptr);
    }
}

// Keeps separators inside a name or password from splitting the server address: a:b@c becomes
// a%3Ab%40c.
QString percentEncoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

// Gives null for null or empty caps. The structure is borrowed and lasts only as long as the caps
// do.
const GstStructure* firstStructure(const GstCaps* caps) {
    return caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
}

// The static's initialiser runs once, even with several threads calling. The warm-up is queued
// after gst_init because it creates an element.
void ensureGst() {
    static const bool ready = [] {
        gst_init(nullptr, nullptr);
        QThreadPool::globalInstance()->start(&warmUpDtls);
        return true;
    }();
    (void)ready;
}

// Microseconds cut down to milliseconds, so 1500999 gives 1500. Changes to the wall clock do not
// affect it, so differences between two readings hold.
qint64 monotonicMs() {
    return g_get_monotonic_time() / 1000;
}

// Reaches only elements added after this call, so it belongs before the connection receives its
// first stream.
void tuneReceiving(GstElement* webrtc) {
    g_signal_connect(webrtc, "deep-element-added", G_CALLBACK(&onWebrtcElement), nullptr);
}

void applyIce(GstElement* webrtc, const IceConfig& ice) {
    g_object_set(
        webrtc, "ice-transport-policy",
        ice.relayOnly ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
        nullptr);
    for (const QString& url : ice.urls) {
        // Drops the scheme and the query: turn:host:3478?transport=udp leaves host:3478.
        const QString rest = url.section(QLatin1Char(':'), 1).section(QLatin1Char('?'), 0, 0);
        if (url.startsWith(QLatin1String("turn:"))) {
            const QByteArray server =
                (QStringLiteral("turn://") + percentEncoded(ice.username) + QLatin1Char(':') +
                 percentEncoded(ice.credential) + QLatin1Char('@') + rest)
                    .toUtf8();
            gboolean added = FALSE;
            // TURN servers add up over the loop, while stun-server is a single property, so the
            // last STUN entry wins. Entries with other schemes are passed over.
            g_signal_emit_by_name(webrtc, "add-turn-server", server.constData(), &added);
        } else if (url.startsWith(QLatin1String("stun:"))) {
            const QByteArray server = (QStringLiteral("stun://") + rest).toUtf8();
            g_object_set(webrtc, "stun-server", server.constData(), nullptr);
        }
    }
}

// Gives the connection a video line to receive on even when this side sends no video.
void addVideoReceiver(GstElement* webrtc) {
    GstCaps* caps = gst_caps_from_string(
        "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                          caps, &transceiver);
    gst_caps_unref(caps);
    // The signal hands back a reference of our own; webrtcbin keeps the transceiver alive itself.
    if (transceiver) {
        gst_object_unref(transceiver);
    }
}

// The caller owns the structure it gets, which is null when the promise carried no reply. The
// callback drops the promise's reference, so `start` must not. If the promise is never settled,
// the wait does not end.
QCoro::Task<GstStructure*> runPromise(const std::function<void(GstPromise*)>& start) {
    core::OneShot<GstStructure*> done;
    auto* holder = new core::OneShot<GstStructure*>(done);
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            auto* h = static_cast<core::OneShot<GstStructure*>*>(data);
            const GstStructure* reply = gst_promise_get_reply(p);
            // The reply belongs to the promise, so it is copied before the unref.
            GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
            gst_promise_unref(p);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [h, copy] {
                    h->setValue(copy);
                    delete h;
                },
                Qt::QueuedConnection);
        },
        holder, nullptr);
    start(promise);
    co_return co_await done;
}

// Takes over the error and frees it, so the caller must not use its pointer again. Null gives
// "unknown".
QString gstError(GError* error) {
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown");
    g_clear_error(&error);
    return text;
}

// A null reply counts as no error. With `free` the reply is released whether or not this throws.
void throwIfError(GstStructure* reply, bool free) {
    GError* error = nullptr;
    if (reply && gst_structure_has_field(reply, "error")) {
        // This gives a copy of the error, which therefore outlives the reply freed below.
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    }
    if (free && reply) {
        gst_structure_free(reply);
    }
    if (error) {
        throw core::StateError(QStringLiteral("webrtc: ") + gstError(error));
    }
}

// The change runs in the probe, while no buffer is on its way: a buffer held by a blocking
// probe instead would pass on to a relinked peer without the stream's caps.
QCoro::Task<void> changeWhenIdle(GstPad* pad, std::function<void()> change) {
    struct Idle {
        std::function<void()> change;
        core::OneShot<bool> shot;
    };
    core::OneShot<bool> done;
    auto* idle = new Idle{std::move(change), done};
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
            auto* state = static_cast<Idle*>(data);
            // Runs at once on the calling thread if the pad is idle, otherwise on its streaming
            // thread, so the change must not rely on either.
            state->change();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state] {
                    state->shot.setValue(true);
                    delete state;
                },
                Qt::QueuedConnection);
            // Removing the probe makes the change run once and lets data flow again.
            return GST_PAD_PROBE_REMOVE;
        },
        idle, nullptr);
    co_await done;
}

// A pad without a peer is left as it is. The caller must keep the pad alive until this completes.
QCoro::Task<void> unlinkWhenIdle(GstPad* pad) {
    co_await changeWhenIdle(pad, [pad] {
        if (GstPad* peer = gst_pad_get_peer(pad)) {
            gst_pad_unlink(pad, peer);
            gst_object_unref(peer);
        }
    });
}

}  // namespace orbelin::calls
