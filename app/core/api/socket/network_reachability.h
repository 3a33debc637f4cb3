#pragma once

#include "core/runtime/provider.h"

#include <QtCore/QObject>

namespace orbelin::core {

// Tells when the network comes back, so a connection waiting out its back-off can try again
// at once instead of after up to 30 s. This base never reports anything by itself: tests
// emit becameReachable() directly.
class NetworkReachability : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The system reports the network reachable after it was not (or was not known to be).
    void becameReachable();
};

// The system's view through QNetworkInformation, where the platform has a backend for it
// (Network List Manager, NetworkManager, GLib's monitor, ...). Without one it stays silent:
// the back-off then runs its course, as before.
class SystemNetworkReachability final : public NetworkReachability {
    Q_OBJECT
public:
    explicit SystemNetworkReachability(QObject* parent = nullptr);
    bool hasBackend() const { return hasBackend_; }

private:
    bool hasBackend_ = false;
    bool reachable_ = false;
};

extern const Provider<NetworkReachability> networkReachabilityProvider;

}  // namespace orbelin::core
