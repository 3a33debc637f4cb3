#pragma once

#include "core/base/json.h"
#include "features/calls/link/call_peer_link.h"
#include "features/calls/records/call_enums.h"
#include "features/calls/records/ice_config.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class QObject;
typedef struct _GParamSpec GParamSpec;
typedef struct _GstElement GstElement;
typedef struct _GstObject GstObject;
typedef struct _GstPad GstPad;
typedef struct _GstStructure GstStructure;

namespace orbelin::calls {

class GstCallPipeline;

// The current webrtcbin of a call and its feeds from the senders' tees: offers, answers and
// candidates, its ICE and connection states, and its replacement on an ICE restart (1.22
// cannot restart ICE in place). Event loop only; the events come there too, and never from
// a replaced webrtcbin.
class GstNegotiation {
public:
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
    QCoro::Task<core::Json> createAnswer();
    // A remote offer from a far side that restarted on a new connection replaces ours first.
    QCoro::Task<void> setRemote(SessionDescription description);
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
    QCoro::Task<void> feedsNegotiated();
    QCoro::Task<core::Json> setLocal(GstStructure* reply, const char* field);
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
};

}  // namespace orbelin::calls
