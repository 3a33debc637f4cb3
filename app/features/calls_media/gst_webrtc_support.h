#pragma once

#include "features/calls/records/ice_config.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <qcoro/qcorotask.h>

#include <functional>

typedef struct _GError GError;
typedef struct _GstCaps GstCaps;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstPromise GstPromise;
typedef struct _GstStructure GstStructure;

namespace orbelin::calls {

// GStreamer for the calls, set up once a process.
void ensureGst();
// Milliseconds of the monotonic clock, as streaming threads stamp events.
qint64 monotonicMs();
// A new webrtcbin's receiving side: its jitter buffers start on the first packets.
void tuneReceiving(GstElement* webrtc);
// The ICE settings on a webrtcbin: transport policy, TURN with percent-encoded credentials,
// STUN.
void applyIce(GstElement* webrtc, const IceConfig& ice);
// A receive-only VP8 line, so that a voice call's offer can take the far side's screen.
void addVideoReceiver(GstElement* webrtc);
// A promise whose reply comes back on the event loop's thread.
QCoro::Task<GstStructure*> runPromise(const std::function<void(GstPromise*)>& start);
// A promise's reply that carries an error throws StateError; `free` frees the reply.
void throwIfError(GstStructure* reply, bool free = true);
// The first structure of caps; none for empty caps (a pad's query while it is torn down).
const GstStructure* firstStructure(const GstCaps* caps);
// The message of an error, which is freed.
QString gstError(GError* error);
// Runs a change of what follows a pad (relinking it) between two buffers, on whichever
// thread finds the pad idle; done back on the event loop's thread.
QCoro::Task<void> changeWhenIdle(GstPad* pad, std::function<void()> change);
// Unlinks a pad from its peer between two buffers. Its peer must not block (a leaky queue),
// so the pad is idle within a buffer's time.
QCoro::Task<void> unlinkWhenIdle(GstPad* pad);

}  // namespace orbelin::calls
