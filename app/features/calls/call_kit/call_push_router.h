#pragma once

#include "core/base/json.h"
#include "core/runtime/async/task_scope.h"
#include "features/calls/call_kit/call_kit_ports.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

namespace orbelin::calls {

class CallController;

// Routes call payloads of pushes and the system call UI to the call controller, and
// reopens at start the calls that the system call UI still shows. Group payloads are left
// alone until a group controller exists.
class CallPushRouter {
public:
    CallPushRouter(CallController& controller, CallKitEvents& events, CallKitPort& port,
                   CallPushInbox* inbox);
    ~CallPushRouter();
    CallPushRouter(const CallPushRouter&) = delete;
    CallPushRouter& operator=(const CallPushRouter&) = delete;

    void handle(const core::Json& data);
    // Run once at creation.
    QCoro::Task<void> resumeActiveCalls();

private:
    QPointer<CallController> controller_;
    CallKitEvents& events_;
    CallKitPort& port_;
    CallPushInbox* inbox_;
    QMetaObject::Connection subscription_;
    core::TaskScope tasks_;  // last: goes first
};

}  // namespace orbelin::calls
