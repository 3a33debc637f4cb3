#pragma once

#include "features/auth/oauth/external_browser.h"
#include "features/auth/oauth/loopback_listener.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orbelin::core {
class Clock;
}

namespace orbelin::auth {

class LoopbackFlow;
class PendingListener;

// What the Google and Apple desktop sign-ins share: the pending listener of the flow in
// progress, opening the browser with the wait limit, and serving the loopback until the
// request that carries the flow's state arrives.
class BrowserSignIn {
public:
    BrowserSignIn(core::Clock& clock, ExternalBrowserLauncher launcher,
                  std::chrono::milliseconds waitLimit);
    // The flows still running end with none and no longer touch their owner.
    ~BrowserSignIn();
    BrowserSignIn(const BrowserSignIn&) = delete;
    BrowserSignIn& operator=(const BrowserSignIn&) = delete;

    // A listener bound for one flow, pending until the flow drops it. Throws
    // LoopbackListenerError when no port can be bound.
    std::unique_ptr<LoopbackFlow> startFlow();
    // Opens the browser at `url` and starts the wait limit; false when it did not open.
    bool openBrowser(LoopbackFlow& flow, const QUrl& url);

    // Closes a pending listener at once; its flow ends with none.
    void cancel();
    bool hasPendingListener() const;

    // The first request whose "state" is `state`; the others get 400. None when the
    // listener closes first. The caller answers the request it gets.
    static QCoro::Task<std::optional<LoopbackRequest>> awaitState(LoopbackListener& listener,
                                                                  QString state);

private:
    core::Clock& clock_;
    ExternalBrowserLauncher launcher_;
    std::chrono::milliseconds waitLimit_;
    std::shared_ptr<PendingListener> pending_;
};

}  // namespace orbelin::auth
