/*
 * Ties a listener and its timer to the lifetime of one flow, while a shared record lets the client
 * close that listener from outside.
 */
#include "features/auth/oauth/loopback_flow.h"

#include "core/base/clock.h"

namespace orbelin::auth {

void PendingListener::forget(const std::shared_ptr<LoopbackListener>& listener) {
    if (listener_ == listener) {
        listener_.reset();
    }
}

void PendingListener::cancel() {
    // The closed listener stays recorded until its flow calls forget(), so hasListener() remains
    // true until the flow has really ended.
    if (listener_) {
        listener_->close();
    }
}

LoopbackFlow::LoopbackFlow(std::shared_ptr<PendingListener> pending, core::Clock& clock)
    : pending_(std::move(pending))
    , listener_(LoopbackListener::bind(clock))
    , waitLimit_(clock.createTimer()) {
    pending_->remember(listener_);
    waitLimit_->setSingleShot(true);
    // The listener is also the connection's context, so the raw pointer is not used after its
    // deletion.
    LoopbackListener* listener = listener_.get();
    QObject::connect(waitLimit_.get(), &core::Timer::timeout, listener,
                     [listener] { listener->close(); });
}

LoopbackFlow::~LoopbackFlow() {
    waitLimit_->stop();
    pending_->forget(listener_);
    listener_->close();
}

void LoopbackFlow::startWaitLimit(std::chrono::milliseconds limit) {
    waitLimit_->start(limit);
}

}  // namespace orbelin::auth
