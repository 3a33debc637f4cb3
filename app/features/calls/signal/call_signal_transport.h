#pragma once

#include "core/base/json.h"

#include <QtCore/QObject>

namespace orbelin::calls {

// What the calls need of the chat socket: its online state, sending a frame, the call-frame
// stream and the connection hold. The chat engine (or its connection) is adapted to it.
class CallSignalTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CallSignalTransport() override = default;

    virtual bool isOnline() const = 0;
    // Hands the frame to the open socket; false (nothing kept) when not online.
    virtual bool sendFrame(const core::Json& frame) = 0;
    virtual void holdConnection(bool hold) = 0;

Q_SIGNALS:
    // The connection state changed (the new state is read with isOnline).
    void stateChanged();
    // A "call.*" frame, or an "error" frame with a text "callId".
    void callFrame(const orbelin::core::Json& frame);
};

}  // namespace orbelin::calls
