/*
 * Chains sign-out cleanups into one future: each new cleanup is joined with the future before it,
 * so the latest future stands for all of them.
 */
#include "features/auth/controller/sign_out_cleanup_gate.h"

namespace orbelin::auth {

namespace {

QCoro::Task<void> done() {
    co_return;
}

// Each await has its own try block, so a failed earlier cleanup does not end the wait for the
// later one.
QCoro::Task<void> bothFinished(core::SharedFuture<void> previous,
                               core::SharedFuture<void> cleanup) {
    try {
        co_await previous;
    } catch (...) {
    }
    try {
        co_await cleanup;
    } catch (...) {
        // The cleanup logs its own failures; a sign-in need not know.
    }
}

}  // namespace

SignOutCleanupGate::SignOutCleanupGate() : current_(core::SharedFuture<void>::fromTask(done())) {}

void SignOutCleanupGate::track(core::SharedFuture<void> cleanup) {
    current_ = core::SharedFuture<void>::fromTask(bothFinished(current_, std::move(cleanup)));
}

const core::Provider<SignOutCleanupGate> signOutCleanupGateProvider{
    "signOutCleanupGate", [](core::Ref&) {
        return std::make_shared<SignOutCleanupGate>();
    }};

}  // namespace orbelin::auth
