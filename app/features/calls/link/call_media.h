#pragma once

#include "features/calls/link/call_peer_link.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace orbelin::calls {

// Opens the media of a call: captures with the call constraints (through MediaCapture),
// wraps the stream in a new peer link and initialises its renderers. Fails with
// MediaPermissionDenied, MediaCaptureTimeout or the engine's error.
class CallMedia {
public:
    virtual ~CallMedia() = default;
    virtual QCoro::Task<std::unique_ptr<CallPeerLink>> openLink(bool video) = 0;
    // The loudspeaker switch; desktops have no earpiece, so only the flag matters there.
    virtual QCoro::Task<void> setSpeakerphone(bool on) = 0;
};

}  // namespace orbelin::calls
