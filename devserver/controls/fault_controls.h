#pragma once

#include "devserver/http/fault.h"

#include <QtCore/QPointer>

namespace orbelin::devserver {

class FaultList;
class TlsListener;

// Scripted failures: answers and delays per method and path pattern, and refused
// connections.
class FaultControls {
public:
    explicit FaultControls(FaultList& faults) : faults_(faults) {}

    // Returns an id for applied().
    int add(const Fault& fault);
    // How often that fault was applied so far.
    int applied(int faultId) const;
    void clear();

    // Accept then abort the next N TCP connections before reading anything.
    void resetNextConnections(int count);

    // The listener the resets apply to, once the server listens.
    void attach(TlsListener* listener);

private:
    FaultList& faults_;
    QPointer<TlsListener> listener_;
    int pendingResets_ = 0;
};

}  // namespace orbelin::devserver
