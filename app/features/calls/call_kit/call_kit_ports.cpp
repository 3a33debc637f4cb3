/*
 * Buffers a call payload until a handler is attached, and ends a system call entry after checking
 * that it was not accepted.
 */
#include "features/calls/call_kit/call_kit_ports.h"

namespace orbelin::calls {

void CallPushInbox::deliver(const core::Json& data) {
    if (handler_) {
        handler_(data);
    } else {
        // A second payload replaces the first, so the latest one wins.
        held_ = data;
    }
}

void CallPushInbox::attach(Handler handler) {
    handler_ = std::move(handler);
    if (held_) {
        const core::Json data = std::move(*held_);
        // Emptied before the handler runs, so a nested attach() cannot deliver it twice.
        held_.reset();
        handler_(data);
    }
}

QCoro::Task<void> endSystemCallUnlessAccepted(CallKitPort& port, QString callId) {
    const std::vector<SystemCallEntry> entries = co_await port.activeCalls();
    for (const SystemCallEntry& entry : entries) {
        if (entry.id == callId && entry.accepted) {
            co_return;
        }
    }
    co_await port.endCall(callId);
}

}  // namespace orbelin::calls
