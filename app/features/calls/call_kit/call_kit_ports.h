#pragma once

#include "core/base/json.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orbelin::calls {

// A call as the system call UI lists it; extra holds "group", "starterName", "peerId".
struct SystemCallEntry {
    QString id;
    std::optional<QString> callerName;
    std::optional<QString> avatarUrl;
    bool accepted = false;
    std::map<QString, QString> extra;
};

class CallKitPort {
public:
    virtual ~CallKitPort() = default;
    virtual QCoro::Task<std::vector<SystemCallEntry>> activeCalls() = 0;
    virtual QCoro::Task<void> endCall(QString callId) = 0;
    virtual QCoro::Task<void> openFullScreenSettings() = 0;
};

// Call payloads produced by the system call UI's actions.
class CallKitEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void payload(const orbelin::core::Json& data);
};

// Desktop: nothing is listed, nothing happens, no events.
class DesktopCallKitPort final : public CallKitPort {
public:
    QCoro::Task<std::vector<SystemCallEntry>> activeCalls() override { co_return {}; }
    QCoro::Task<void> endCall(QString) override { co_return; }
    QCoro::Task<void> openFullScreenSettings() override { co_return; }
};

// Holds at most one payload that came before a router existed.
class CallPushInbox {
public:
    using Handler = std::function<void(const core::Json&)>;
    void deliver(const core::Json& data);
    void attach(Handler handler);
    void detach() { handler_ = nullptr; }
    bool holds() const { return held_.has_value(); }

private:
    Handler handler_;
    std::optional<core::Json> held_;
};

// Ends the system call UI's entry of `callId` unless the user accepted it there.
QCoro::Task<void> endSystemCallUnlessAccepted(CallKitPort& port, QString callId);

}  // namespace orbelin::calls
