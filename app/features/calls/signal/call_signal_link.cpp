/*
 * Gives the calls guarded access to a transport they don't own: once it is destroyed the QPointer
 * is null, so sends return false and holds do nothing.
 */
#include "features/calls/signal/call_signal_link.h"

namespace orbelin::calls {

OnlineChanges::OnlineChanges(CallSignalTransport& transport) : last_(transport.isOnline()) {
    connect(&transport, &CallSignalTransport::stateChanged, this, [this, &transport] {
        const bool online = transport.isOnline();
        // stateChanged carries no value, so a change between two offline states ends here without
        // a signal.
        if (online != last_) {
            last_ = online;
            Q_EMIT changed(online);
        }
    });
}

std::unique_ptr<OnlineChanges> CallSignalLink::onlineChanges() const {
    return transport_ ? std::make_unique<OnlineChanges>(*transport_) : nullptr;
}

bool CallSignalLink::send(const core::Json& frame) const {
    return transport_ && transport_->sendFrame(frame);
}

void CallSignalLink::holdConnection(bool hold) const {
    if (transport_) {
        transport_->holdConnection(hold);
    }
}

}  // namespace orbelin::calls
