#pragma once

#include "core/base/json.h"
#include "features/calls/signal/call_signal_transport.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

namespace orbelin::calls {

// Follows the transport while it lives and emits the online flag each time it differs from
// the last one seen; never the current value on its own. Dropping it stops following.
class OnlineChanges : public QObject {
    Q_OBJECT
public:
    explicit OnlineChanges(CallSignalTransport& transport);

Q_SIGNALS:
    void changed(bool online);

private:
    bool last_;
};

// The calls' view of the chat socket; thin, shared with the group calls.
class CallSignalLink {
public:
    explicit CallSignalLink(CallSignalTransport& transport) : transport_(&transport) {}

    bool isOnline() const { return transport_ && transport_->isOnline(); }
    std::unique_ptr<OnlineChanges> onlineChanges() const;
    // True when the frame went to the open socket; false and nothing kept otherwise.
    bool send(const core::Json& frame) const;
    void holdConnection(bool hold) const;
    CallSignalTransport* transport() const { return transport_; }

private:
    QPointer<CallSignalTransport> transport_;
};

}  // namespace orbelin::calls
