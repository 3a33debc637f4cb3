#pragma once

#include "features/calls/records/call_record.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::calls {

// What the system call UI reports for a call id.
struct CallSystemUiEvent {
    enum class Kind { incomingShown, timeout, mute, ended, decline, accept };
    Kind kind = Kind::ended;
    QString callId;
    bool group = false;
    std::optional<CallPeer> caller;  // incomingShown
    bool muted = false;              // mute
};

// The platform's own call UI. Every step is asynchronous; callers log failures as
// "call: system ui (<error type>)".
class CallSystemUi : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CallSystemUi() override = default;

    // True: the app rings with its own prompt and never hands ringing calls over.
    virtual bool usesInAppPrompt() const = 0;
    virtual QCoro::Task<void> showIncoming(IncomingCallInfo info) = 0;
    virtual QCoro::Task<void> startOutgoing(CallRecord call, std::optional<CallPeer> peer) = 0;
    virtual QCoro::Task<void> setConnected(QString callId) = 0;
    virtual QCoro::Task<void> setMuted(QString callId, bool muted) = 0;
    virtual QCoro::Task<void> end(QString callId) = 0;

Q_SIGNALS:
    void eventReported(const orbelin::calls::CallSystemUiEvent& event);
};

// The desktop binding: the in-app prompt rings, nothing is shown elsewhere, no events.
class DesktopCallSystemUi final : public CallSystemUi {
    Q_OBJECT
public:
    using CallSystemUi::CallSystemUi;
    bool usesInAppPrompt() const override { return true; }
    QCoro::Task<void> showIncoming(IncomingCallInfo) override { co_return; }
    QCoro::Task<void> startOutgoing(CallRecord, std::optional<CallPeer>) override { co_return; }
    QCoro::Task<void> setConnected(QString) override { co_return; }
    QCoro::Task<void> setMuted(QString, bool) override { co_return; }
    QCoro::Task<void> end(QString) override { co_return; }
};

}  // namespace orbelin::calls
