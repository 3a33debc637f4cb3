/*
 * Follows Qt's network information and signals when the network goes from unreachable to
 * reachable. The constructor finds or loads a backend, takes the current state as the starting
 * point and then compares each reported change with the last one; without a backend it connects to
 * nothing.
 */
#include "core/api/socket/network_reachability.h"

#include <QtNetwork/QNetworkInformation>

namespace orbelin::core {

namespace {

bool isReachable(QNetworkInformation::Reachability reachability) {
    // Site: the backend may be on the organisation's own network.
    return reachability == QNetworkInformation::Reachability::Online ||
           reachability == QNetworkInformation::Reachability::Site;
}

}  // namespace

SystemNetworkReachability::SystemNetworkReachability(QObject* parent)
    : NetworkReachability(parent) {
    // One instance for the process, owned by Qt; loading it twice keeps the first.
    hasBackend_ = QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend();
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!hasBackend_ || !information) {
        hasBackend_ = false;
        return;
    }
    // Sets the starting state without a signal: a network that is already up has not come back.
    reachable_ = isReachable(information->reachability());
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const bool was = reachable_;
                reachable_ = isReachable(reachability);
                // Online to Site emits nothing, as both count as reachable; Online, Disconnected,
                // Online emits once.
                if (reachable_ && !was) {
                    Q_EMIT becameReachable();
                }
            });
}

const Provider<NetworkReachability> networkReachabilityProvider{
    "networkReachability", [](Ref&) -> std::shared_ptr<NetworkReachability> {
        return std::make_shared<SystemNetworkReachability>();
    }};

}  // namespace orbelin::core
