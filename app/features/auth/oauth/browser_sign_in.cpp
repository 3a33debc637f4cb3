/*
 * Owns the pieces one browser round trip needs and lends them to each flow. The caller takes a
 * flow from startFlow(), passes it to openBrowser(), then awaits awaitState() on its listener.
 */
#include "features/auth/oauth/browser_sign_in.h"

#include "features/auth/oauth/loopback_flow.h"

namespace orbelin::auth {

BrowserSignIn::BrowserSignIn(core::Clock& clock, ExternalBrowserLauncher launcher,
                             std::chrono::milliseconds waitLimit)
    : clock_(clock)
    , launcher_(std::move(launcher))
    , waitLimit_(waitLimit)
    , pending_(std::make_shared<PendingListener>()) {}

BrowserSignIn::~BrowserSignIn() {
    // Set before the close, so a flow that the close ends finds its owner marked as gone. The
    // record outlives this object through the flow's own shared pointer.
    pending_->markOwnerGone();
    pending_->cancel();
}

std::unique_ptr<LoopbackFlow> BrowserSignIn::startFlow() {
    return std::make_unique<LoopbackFlow>(pending_, clock_);
}

bool BrowserSignIn::openBrowser(LoopbackFlow& flow, const QUrl& url) {
    if (!launcher_(url)) {
        return false;
    }
    flow.startWaitLimit(waitLimit_);
    return true;
}

void BrowserSignIn::cancel() {
    pending_->cancel();
}

bool BrowserSignIn::hasPendingListener() const {
    return pending_->hasListener();
}

QCoro::Task<std::optional<LoopbackRequest>> BrowserSignIn::awaitState(LoopbackListener& listener,
                                                                      QString state) {
    while (true) {
        std::optional<LoopbackRequest> request = co_await listener.nextRequest();
        // A closed listener ends the loop too. A request without "state" compares as none, which
        // never equals a string.
        if (!request || request->queryValue(QStringLiteral("state")) == state) {
            co_return request;
        }
        listener.answer(*request, 400);
    }
}

}  // namespace orbelin::auth
