#pragma once

#include "features/calls_media/gst_media.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace orbelin::calls {

// When the far side's RTP last came out of one connection: monotonic milliseconds, 0 never.
struct RtpArrivals {
    std::atomic<qint64> lastMs{0};
};

// What the far side sends, decoded: each remote pad of a connection goes through a decodebin
// into counting sinks (the call screen paints from the same sinks). Decoders and sinks are
// made on streaming threads; the counts outlive the connections they came from.
class GstRemoteMedia {
public:
    explicit GstRemoteMedia(GstElement* pipeline);
    ~GstRemoteMedia();
    GstRemoteMedia(const GstRemoteMedia&) = delete;
    GstRemoteMedia& operator=(const GstRemoteMedia&) = delete;

    // Decodes what arrives on the connection's remote pads from now on, and stamps each
    // packet's arrival.
    void watch(GstElement* webrtc, std::shared_ptr<RtpArrivals> arrivals);
    void unwatch(GstElement* webrtc);
    // The decoders and sinks made so far, let go of: the caller stops and removes them.
    std::vector<GstElement*> release();
    RemoteMediaStats stats() const;

private:
    struct Callbacks;  // the streaming threads' side
    struct Shared;     // the counts, which the sinks reach without the owner

    // Into the pipeline, kept, started, and fed from `from`.
    void plug(GstElement* element, GstPad* from);

    GstElement* pipeline_;
    std::mutex mutex_;
    std::vector<GstElement*> elements_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace orbelin::calls
