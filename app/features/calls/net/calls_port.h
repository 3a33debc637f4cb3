#pragma once

#include "features/calls/records/call_record.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace orbelin::calls {

// The controller's REST port: the backend's one-to-one calls. Failures are core::ApiError.
class CallsPort {
public:
    virtual ~CallsPort() = default;
    virtual QCoro::Task<CallResponse> startCall(qint64 roomId, CallKind kind) = 0;
    virtual QCoro::Task<CallResponse> getCall(QString id) = 0;
    virtual QCoro::Task<CallResponse> answerCall(QString id) = 0;
    virtual QCoro::Task<CallRecord> declineCall(QString id) = 0;
    virtual QCoro::Task<CallRecord> hangUpCall(QString id) = 0;
};

}  // namespace orbelin::calls
