#include "features/calls_media/gst_negotiation.h"

#include "core/base/state_error.h"
#include "features/calls/calls_log.h"
#include "features/calls_media/gst_call_pipeline.h"
#include "features/calls_media/gst_dtls_certificate.h"
#include "features/calls_media/gst_remote_media.h"
#include "features/calls_media/gst_webrtc_support.h"
#include "features/calls_media/sdp_media.h"

#include <QtCore/QObject>

#include <qcoro/qcorotimer.h>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <chrono>

namespace orbelin::calls {

namespace {

// The packets a connection's feed keeps while the connection does not take them; what comes
// on top is dropped, so a connection whose pads block never holds up the senders. Counted in
// packets, not time: a queue's time level is taken from segments, and the new segment of a
// swapped video input made it look full, so it dropped the key frame the swap began with and
// the far side waited for the next one. 128 packets fit a 720p key frame.
constexpr guint kFeedQueuePackets = 128;
constexpr std::chrono::milliseconds kFeedCapsWait{500};
constexpr std::chrono::milliseconds kFeedCapsPoll{5};

// Silence is looked for twice a second; the first packets of a connection more often, as
// what waits for the link to come up waits for them.
constexpr std::chrono::milliseconds kSilenceTick{500};
constexpr std::chrono::milliseconds kFirstPacketsTick{20};

// The payload number of a pad's current caps; -1 without caps.
int payloadOf(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    int payload = -1;
    if (const GstStructure* first = firstStructure(caps)) {
        gst_structure_get_int(first, "payload", &payload);
    }
    if (caps) {
        gst_caps_unref(caps);
    }
    return payload;
}

GstWebRTCSessionDescription* descriptionOf(GstWebRTCSDPType type, const QString& text) {
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    const QByteArray bytes = text.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()),
                                     static_cast<guint>(bytes.size()), sdp) != GST_SDP_OK) {
        gst_sdp_message_free(sdp);
        throw core::StateError(QStringLiteral("unreadable session description"));
    }
    return gst_webrtc_session_description_new(type, sdp);
}

}  // namespace

GstNegotiation::GstNegotiation(GstCallPipeline& pipeline, QObject* context, Events events)
    : pipeline_(pipeline), context_(context), events_(std::move(events)) {
    silence_.setInterval(kSilenceTick);
    silence_.callOnTimeout([this] { report(); });
}

GstNegotiation::~GstNegotiation() {
    release();
}

void GstNegotiation::create(IceConfig ice) {
    ice_ = std::move(ice);
    webrtc_ = makeWebrtc();
}

void GstNegotiation::setIce(IceConfig ice) {
    need();
    ice_ = std::move(ice);
    applyIce(webrtc_, ice_);
}

void GstNegotiation::addVideoReceiver() {
    need();
    if (!videoReceiver_) {
        videoReceiver_ = true;
        calls::addVideoReceiver(webrtc_);
    }
}

int GstNegotiation::epochOf(GstElement* webrtc) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(webrtc), "orbelin-epoch"));
}

void GstNegotiation::onCandidate(GstElement* webrtc, guint mline, gchar* candidate, gpointer data) {
    auto* self = static_cast<GstNegotiation*>(data);
    const core::Json c{
        {"candidate", candidate}, {"sdpMid", nullptr}, {"sdpMLineIndex", static_cast<int>(mline)}};
    QMetaObject::invokeMethod(
        self->context_,
        [self, c, epoch = epochOf(webrtc)] {
            if (epoch == self->epoch_) {
                self->events_.candidate(c);
            }
        },
        Qt::QueuedConnection);
}

void GstNegotiation::onIceState(GstElement* webrtc, GParamSpec*, gpointer data) {
    auto* self = static_cast<GstNegotiation*>(data);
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
            self->context_,
            [self, l = *link, epoch = epochOf(webrtc), at = monotonicMs()] {
                if (epoch == self->epoch_) {
                    self->onIce(l, at);
                }
            },
            Qt::QueuedConnection);
    }
}

// Connected here means the keys are set too, so what goes out now gets through.
void GstNegotiation::onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
    auto* self = static_cast<GstNegotiation*>(data);
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    if (state != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) {
        return;
    }
    QMetaObject::invokeMethod(
        self->context_,
        [self, epoch = epochOf(webrtc)] {
            if (epoch == self->epoch_ && !self->linkUp_ && !self->refused_) {
                self->onConnected();
            }
        },
        Qt::QueuedConnection);
}

void GstNegotiation::onIce(CallLink state, qint64 atMs) {
    if (state == CallLink::connected && iceState_ != CallLink::connected) {
        iceUpAtMs_ = atMs;
    }
    iceState_ = state;
    if (iceState_ == CallLink::connected && farSends_) {
        silence_.start();
    } else {
        silence_.stop();
    }
    report();
}

// DTLS is up. GStreamer takes any certificate, so the far side's is checked against the one
// its description named before anything of ours goes out.
void GstNegotiation::onConnected() {
    if (!farCertificateMatches()) {
        qCDebug(lcCalls) << "call: far side's certificate is not the one it named";
        refused_ = true;
        pipeline_.remote().unwatch(webrtc_);
        report();
        return;
    }
    linkUp_ = true;
    openFeeds();
}

bool GstNegotiation::farCertificateMatches() const {
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc_, "get-transceivers", &transceivers);
    bool seen = false;
    bool matches = true;
    for (guint i = 0; transceivers && i < transceivers->len; ++i) {
        auto* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
        GstWebRTCRTPReceiver* receiver = nullptr;
        g_object_get(transceiver, "receiver", &receiver, nullptr);
        GstWebRTCDTLSTransport* transport = nullptr;
        if (receiver) {
            g_object_get(receiver, "transport", &transport, nullptr);
            gst_object_unref(receiver);
        }
        gchar* pem = nullptr;
        if (transport) {
            g_object_get(transport, "remote-certificate", &pem, nullptr);
            gst_object_unref(transport);
        }
        if (pem && *pem) {
            seen = true;
            matches = matches && certificateMatches(QByteArray(pem), farFingerprints_);
        }
        g_free(pem);
    }
    if (transceivers) {
        g_array_unref(transceivers);
    }
    return seen && matches;
}

CallLink GstNegotiation::effectiveState() const {
    if (refused_) {
        return CallLink::failed;
    }
    if (iceState_ != CallLink::connected || !farSends_) {
        return iceState_;
    }
    const qint64 now = monotonicMs();
    const qint64 last = arrivals_->lastMs.load();
    const qint64 silence = kMediaSilence.count();
    if (last >= iceUpAtMs_ && now - last < silence) {
        return CallLink::connected;
    }
    if (now - std::max(last, iceUpAtMs_) >= silence) {
        return CallLink::disconnected;
    }
    return reported_.value_or(CallLink::connecting);  // the first packets are on their way
}

void GstNegotiation::report() {
    const CallLink state = effectiveState();
    silence_.setInterval(state == CallLink::connecting ? kFirstPacketsTick : kSilenceTick);
    if (reported_ != state) {
        reported_ = state;
        events_.linkState(state);
    }
}

GstElement* GstNegotiation::makeWebrtc() {
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc) {
        throw core::StateError(QStringLiteral("webrtcbin missing"));
    }
    g_object_set_data(G_OBJECT(webrtc), "orbelin-epoch", GINT_TO_POINTER(epoch_));
    linkUp_ = false;
    refused_ = false;
    farFingerprints_.clear();
    farSends_ = true;
    iceState_ = CallLink::connecting;
    iceUpAtMs_ = 0;
    reported_.reset();
    silence_.stop();
    arrivals_ = std::make_shared<RtpArrivals>();
    const DtlsCertificate certificate = DtlsCertificate::make();
    useCertificate(webrtc, certificate);
    fingerprint_ = certificate.fingerprint;
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    gst_bin_add(GST_BIN(pipeline_.element()), webrtc);
    applyIce(webrtc, ice_);
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(&GstNegotiation::onCandidate), this);
    g_signal_connect(webrtc, "notify::ice-connection-state",
                     G_CALLBACK(&GstNegotiation::onIceState), this);
    g_signal_connect(webrtc, "notify::connection-state",
                     G_CALLBACK(&GstNegotiation::onConnectionState), this);
    pipeline_.remote().watch(webrtc, arrivals_);
    tuneReceiving(webrtc);
    return webrtc;
}

// The old webrtcbin goes with its feeds and decoders once its tee pads are idle; the frame
// counters stay. The senders never wait on a connection: one that never connected holds its
// pads blocked, and only its own leaky queue notices.
QCoro::Task<void> GstNegotiation::replace() {
    need();
    GstElement* old = webrtc_;
    std::vector<Feed> oldFeeds;
    oldFeeds.swap(feeds_);
    ++epoch_;
    g_signal_handlers_disconnect_by_data(old, this);
    GstRemoteMedia& remote = pipeline_.remote();
    remote.unwatch(old);
    const std::vector<GstElement*> oldRemote = remote.release();
    webrtc_ = makeWebrtc();
    if (!gst_element_sync_state_with_parent(webrtc_)) {
        throw core::StateError(QStringLiteral("media did not restart"));
    }
    // The media lines in the order of the first offer: audio, then video. A voice call's only
    // feed is its audio; a receive-only video line follows it.
    for (const Feed& f : oldFeeds) {
        feed(f.tee);
    }
    if (videoReceiver_ && feeds_.size() == 1) {
        calls::addVideoReceiver(webrtc_);
    }
    for (const Feed& f : oldFeeds) {
        co_await unlinkWhenIdle(f.teePad);
    }
    if (!pipeline_.isRunning()) {  // closed meanwhile: the old parts went with the pipeline
        for (const Feed& f : oldFeeds) {
            gst_object_unref(f.teePad);
            gst_object_unref(f.sink);
        }
        throw core::StateError(QStringLiteral("closed"));
    }
    GstElement* bin = pipeline_.element();
    GstCallPipeline::stopForRemoval(old);
    for (const Feed& f : oldFeeds) {
        GstCallPipeline::stopForRemoval(f.queue);
        gst_element_release_request_pad(f.tee, f.teePad);
        gst_object_unref(f.teePad);
        gst_object_unref(f.sink);
        gst_bin_remove(GST_BIN(bin), f.queue);
    }
    for (GstElement* element : oldRemote) {
        GstCallPipeline::stopForRemoval(element);
    }
    gst_bin_remove(GST_BIN(bin), old);
    for (GstElement* element : oldRemote) {
        gst_bin_remove(GST_BIN(bin), element);
    }
    remoteUfrag_.clear();
}

// A tee pad, a leaky queue and a sink pad of the current webrtcbin: while the connection
// holds its pads, what does not fit in the queue goes.
void GstNegotiation::feed(GstElement* tee) {
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    g_object_set(queue, "leaky", 1, "max-size-buffers", kFeedQueuePackets, "max-size-bytes", 0U,
                 "max-size-time", guint64{0}, nullptr);
    gst_bin_add(GST_BIN(pipeline_.element()), queue);
    GstPad* queueSrc = gst_element_get_static_pad(queue, "src");
    GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
    GstCallPipeline::linkPads(queueSrc, sink);
    gst_object_unref(queueSrc);
    gst_element_sync_state_with_parent(queue);
    GstPad* teePad = gst_element_request_pad_simple(tee, "src_%u");
    GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
    GstCallPipeline::linkPads(teePad, queueSink);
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
// writes from its sink pads' caps; a new feed gets them with the first buffer its tee hands
// on, and so do new payload numbers. A short wait for them, as a camera that is off sends
// nothing.
QCoro::Task<void> GstNegotiation::feedsNegotiated(
    std::vector<std::pair<GstElement*, int>> payloads) {
    const auto carries = [&payloads](const Feed& f) {
        if (!gst_pad_has_current_caps(f.sink)) {
            return false;
        }
        const auto it = std::find_if(payloads.begin(), payloads.end(),
                                     [&f](const auto& p) { return p.first == f.tee; });
        return it == payloads.end() || payloadOf(f.sink) == it->second;
    };
    const auto ready = [this, &carries] {
        return std::all_of(feeds_.begin(), feeds_.end(), carries);
    };
    for (auto waited = std::chrono::milliseconds(0); !ready() && waited < kFeedCapsWait;
         waited += kFeedCapsPoll) {
        co_await QCoro::sleepFor(kFeedCapsPoll);
        need();  // closed meanwhile
    }
}

QCoro::Task<void> GstNegotiation::feedsCarry(std::vector<std::pair<GstElement*, int>> payloads) {
    need();
    co_await feedsNegotiated(std::move(payloads));
}

QCoro::Task<core::Json> GstNegotiation::createOffer() {
    need();
    co_await feedsNegotiated();
    GstStructure* reply = co_await runPromise(
        [this](GstPromise* p) { g_signal_emit_by_name(webrtc_, "create-offer", nullptr, p); });
    co_return co_await setLocal(reply, "offer");
}

QCoro::Task<core::Json> GstNegotiation::createAnswer(std::vector<int> rejected) {
    need();
    co_await feedsNegotiated();
    GstStructure* reply = co_await runPromise(
        [this](GstPromise* p) { g_signal_emit_by_name(webrtc_, "create-answer", nullptr, p); });
    co_return co_await setLocal(reply, "answer", rejected);
}

QCoro::Task<void> GstNegotiation::prepareFor(const SdpSession& offer) {
    need();
    if (!remoteUfrag_.isEmpty() && offer.iceUfrag() != remoteUfrag_) {
        // The far side restarted ICE: a new connection answers it.
        co_await replace();
    }
}

QCoro::Task<void> GstNegotiation::setRemote(SessionDescription d, const SdpSession& far) {
    need();
    const GstWebRTCSDPType type =
        d.type == QLatin1String("answer") ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER;
    GstWebRTCSessionDescription* description = descriptionOf(type, d.sdp.value_or(QString()));
    GstStructure* reply = co_await runPromise([this, description](GstPromise* p) {
        g_signal_emit_by_name(webrtc_, "set-remote-description", description, p);
    });
    gst_webrtc_session_description_free(description);
    throwIfError(reply);
    need();  // closed meanwhile
    remoteUfrag_ = far.iceUfrag();
    farFingerprints_ = far.fingerprints();
    farSends_ = far.farSendsMedia();
    onIce(iceState_, iceUpAtMs_);
}

void GstNegotiation::addCandidate(const IceCandidate& c) {
    need();
    if (c.candidate && !c.candidate->isEmpty()) {
        const QByteArray text = c.candidate->toUtf8();
        g_signal_emit_by_name(webrtc_, "add-ice-candidate",
                              static_cast<guint>(c.sdpMLineIndex.value_or(0)), text.constData());
    }
}

QCoro::Task<core::Json> GstNegotiation::setLocal(GstStructure* reply, const char* field,
                                                 const std::vector<int>& rejected) {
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
    gchar* written = gst_sdp_message_as_text(description->sdp);
    QString text = QString::fromUtf8(written);
    g_free(written);
    text = withFingerprint(text, fingerprint_);
    if (!rejected.empty()) {
        // webrtcbin answers a line it cannot send on as receive-only; the far side must
        // know that nothing will come.
        text = withRejectedLines(text, rejected);
    }
    const GstWebRTCSDPType type = description->type;
    gst_webrtc_session_description_free(description);
    description = descriptionOf(type, text);
    const core::Json out{{"type", field}, {"sdp", text.toStdString()}};
    GstStructure* done = co_await runPromise([this, description](GstPromise* p) {
        g_signal_emit_by_name(webrtc_, "set-local-description", description, p);
    });
    gst_webrtc_session_description_free(description);
    throwIfError(done);
    co_return out;
}

// The connection is up: its feeds open, and the far decoder gets a key frame to start at.
void GstNegotiation::openFeeds() {
    for (Feed& f : feeds_) {
        if (f.hold) {
            gst_pad_remove_probe(f.teePad, f.hold);
            f.hold = 0;
        }
    }
    events_.opened();
}

bool GstNegotiation::owns(GstObject* object) const {
    if (!webrtc_) {
        return false;
    }
    return gst_object_has_as_ancestor(object, GST_OBJECT(webrtc_)) ||
           std::any_of(feeds_.begin(), feeds_.end(), [object](const Feed& f) {
               return gst_object_has_as_ancestor(object, GST_OBJECT(f.queue));
           });
}

void GstNegotiation::need() const {
    if (!webrtc_) {
        throw core::StateError(QStringLiteral("not connected"));
    }
}

void GstNegotiation::release() {
    silence_.stop();
    if (webrtc_) {
        g_signal_handlers_disconnect_by_data(webrtc_, this);
        pipeline_.remote().unwatch(webrtc_);
        webrtc_ = nullptr;
    }
    for (const Feed& f : feeds_) {
        gst_object_unref(f.teePad);
        gst_object_unref(f.sink);
    }
    feeds_.clear();
}

}  // namespace orbelin::calls
