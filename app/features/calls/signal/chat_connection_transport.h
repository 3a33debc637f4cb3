#pragma once

#include "features/calls/signal/call_signal_transport.h"

namespace orbelin::core {
class ChatConnection;
}

namespace orbelin::calls {

// The chat socket's connection loop as the calls' transport.
class ChatConnectionTransport final : public CallSignalTransport {
    Q_OBJECT
public:
    explicit ChatConnectionTransport(core::ChatConnection& connection, QObject* parent = nullptr);

    bool isOnline() const override;
    bool sendFrame(const core::Json& frame) override;
    void holdConnection(bool hold) override;

private:
    core::ChatConnection& connection_;
};

}  // namespace orbelin::calls
