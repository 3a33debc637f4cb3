#pragma once

#include "features/auth/oauth/loopback_listener.h"

#include <chrono>
#include <memory>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::auth {

// The listener of a sign-in client's flow in progress. Shared between the client and its
// running flows, so a flow can still end cleanly after the client is gone.
class PendingListener {
public:
    void remember(const std::shared_ptr<LoopbackListener>& listener) { listener_ = listener; }
    // Forgets the listener only if it is still this one, so a newer flow keeps its own.
    void forget(const std::shared_ptr<LoopbackListener>& listener);
    // Closes the pending listener at once; its flow then ends with none.
    void cancel();

    bool hasListener() const { return listener_ != nullptr; }

    // Set by the client's destructor: its flows must not touch it any more.
    void markOwnerGone() { ownerGone_ = true; }
    bool ownerGone() const { return ownerGone_; }

private:
    std::shared_ptr<LoopbackListener> listener_;
    bool ownerGone_ = false;
};

// One flow's listener: bound and remembered as pending on construction, forgotten and
// closed (open connections dropped) on destruction, whatever way the flow ends.
class LoopbackFlow {
public:
    // Throws LoopbackListenerError when no port can be bound.
    LoopbackFlow(std::shared_ptr<PendingListener> pending, core::Clock& clock);
    ~LoopbackFlow();
    LoopbackFlow(const LoopbackFlow&) = delete;
    LoopbackFlow& operator=(const LoopbackFlow&) = delete;

    LoopbackListener& listener() { return *listener_; }
    quint16 port() const { return listener_->port(); }
    bool ownerGone() const { return pending_->ownerGone(); }

    // After `limit` the listener closes and the wait on it ends with none.
    void startWaitLimit(std::chrono::milliseconds limit);

private:
    std::shared_ptr<PendingListener> pending_;
    std::shared_ptr<LoopbackListener> listener_;
    std::unique_ptr<core::Timer> waitLimit_;
};

}  // namespace orbelin::auth
