#pragma once

#include "core/base/json.h"
#include "features/calls/link/call_peer_link.h"
#include "features/calls/records/call_enums.h"
#include "features/calls/records/ice_config.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;
typedef struct _GParamSpec GParamSpec;
typedef struct _GstElement GstElement;
typedef struct _GstObject GstObject;
typedef struct _GstPad GstPad;
typedef struct _GstStructure GstStructure;

namespace orbelin::calls {

class GstCallPipeline;
struct RtpArrivals;
struct SdpSession;

// The current webrtcbin of a call and its feeds from the senders' tees: offers, answers and
// candidates, its ICE and connection states, and its replacement on an ICE restart (1.22
// cannot restart ICE in place). Event loop only; the events come there too, and never from
// a replaced webrtcbin.
//
// The link state it reports is the ICE state, except that a connection whose ICE is up
// counts as connected only while the far side's RTP arrives: a far side that vanished or a
// path that went away leaves ICE connected for minutes, so no RTP for kMediaSilence reports
// disconnected (the caller's restart follows). A far side whose description says it sends
// nothing is not waited for.
class GstNegotiation {
public:
    static constexpr std::chrono::milliseconds kMediaSilence{4000};

    struct Events {
        std::function<void(const core::Json& candidate)> candidate;
        std::function<void(CallLink state)> linkState;
        // The connection is up and its feeds opened: the far decoder wants a key frame.
        std::function<void()> opened;
    };

    GstNegotiation(GstCallPipeline& pipeline, QObject* context, Events events);
    ~GstNegotiation();
    GstNegotiation(const GstNegotiation&) = delete;
    GstNegotiation& operator=(const GstNegotiation&) = delete;

    bool exists() const { return webrtc_ != nullptr; }
    // The first webrtcbin with these ICE settings.
    void create(IceConfig ice);
    void setIce(IceConfig ice);
    // A feed of the current webrtcbin from a pad of a sender's tee.
    void feed(GstElement* tee);
    // A receive-only video line (once), for a voice call's offer to take the far side's share.
    void addVideoReceiver();
    // A new webrtcbin with the kept settings and feeds from the same tees takes over.
    QCoro::Task<void> replace();

    QCoro::Task<core::Json> createOffer();
    // `rejected`: media lines (by index) answered as rejected, port 0 and out of the bundle.
    QCoro::Task<core::Json> createAnswer(std::vector<int> rejected = {});
    // A new webrtcbin takes over before a remote offer from a far side that restarted ICE.
    QCoro::Task<void> prepareFor(const SdpSession& offer);
    // Waits (briefly) until the feeds from these tees carry these payload numbers.
    QCoro::Task<void> feedsCarry(std::vector<std::pair<GstElement*, int>> payloads);
    QCoro::Task<void> setRemote(SessionDescription description, const SdpSession& far);
    void addCandidate(const IceCandidate& candidate);

    // An element of the current webrtcbin or of its feeds.
    bool owns(GstObject* object) const;
    // Disconnects and drops the references; the pipeline was halted.
    void release();

private:
    struct Feed {
        GstElement* tee;
        GstPad* teePad;
        GstElement* queue;
        GstPad* sink;        // of the webrtcbin
        unsigned long hold;  // drops what comes before the connection is up
    };

    GstElement* makeWebrtc();
    QCoro::Task<void> feedsNegotiated(std::vector<std::pair<GstElement*, int>> payloads = {});
    QCoro::Task<core::Json> setLocal(GstStructure* reply, const char* field,
                                     const std::vector<int>& rejected = {});
    void onIce(CallLink state, qint64 atMs);
    void onConnected();
    bool farCertificateMatches() const;
    CallLink effectiveState() const;
    void report();
    void openFeeds();
    void need() const;
    static int epochOf(GstElement* webrtc);
    static void onCandidate(GstElement* webrtc, unsigned mline, char* candidate, void* data);
    static void onIceState(GstElement* webrtc, GParamSpec* spec, void* data);
    static void onConnectionState(GstElement* webrtc, GParamSpec* spec, void* data);

    GstCallPipeline& pipeline_;
    QObject* context_;
    Events events_;
    GstElement* webrtc_ = nullptr;
    std::vector<Feed> feeds_;     // of the current webrtcbin
    bool videoReceiver_ = false;  // a receive-only video line was added to a voice call
    IceConfig ice_;
    int epoch_ = 0;        // of the current webrtcbin; bumped when one is replaced
    bool linkUp_ = false;  // the current webrtcbin connected (its feeds are open)
    QString remoteUfrag_;  // of the last remote description applied
    // Of the current webrtcbin:
    QString fingerprint_;          // of its certificate
    QStringList farFingerprints_;  // of the last remote description
    bool farSends_ = true;
    bool refused_ = false;  // the far side's certificate was not the one it named
    CallLink iceState_ = CallLink::connecting;
    qint64 iceUpAtMs_ = 0;  // monotonic, when ICE last came up
    std::shared_ptr<RtpArrivals> arrivals_;
    std::optional<CallLink> reported_;
    QTimer silence_;  // ticks while ICE is up and RTP is expected
};

}  // namespace orbelin::calls
