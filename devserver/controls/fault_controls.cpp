/*
 * Hands scripted faults to the shared fault list, and connection resets to the listener or, until
 * one is attached, to a pending count.
 */
#include "devserver/controls/fault_controls.h"

#include "devserver/http/fault_list.h"
#include "devserver/http/tls_listener.h"

namespace orbelin::devserver {

int FaultControls::add(const Fault& fault) {
    return faults_.add(fault);
}

int FaultControls::applied(int faultId) const {
    return faults_.applied(faultId);
}

void FaultControls::clear() {
    faults_.clear();
}

void FaultControls::resetNextConnections(int count) {
    if (listener_) {
        listener_->resetNextConnections(count);
    } else {
        pendingResets_ = count;
    }
}

void FaultControls::attach(TlsListener* listener) {
    listener_ = listener;
    listener->resetNextConnections(pendingResets_);
    // Without zeroing the pending count, a second attach would apply the same resets again.
    pendingResets_ = 0;
}

}  // namespace orbelin::devserver
