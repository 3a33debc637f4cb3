#pragma once

#include "features/calls/net/calls_port.h"

#include <exception>

namespace orbelin::core {
class ApiClient;
}

namespace orbelin::calls {

// The calls under /v1/calls over the shared ApiClient. An answer that cannot be read fails
// with ApiError unknown (logged by its error type only).
class CallsApi final : public CallsPort {
public:
    explicit CallsApi(core::ApiClient& api) : api_(api) {}

    QCoro::Task<CallResponse> startCall(qint64 roomId, CallKind kind) override;
    QCoro::Task<CallResponse> getCall(QString id) override;
    QCoro::Task<CallResponse> answerCall(QString id) override;
    QCoro::Task<CallRecord> declineCall(QString id) override;
    QCoro::Task<CallRecord> hangUpCall(QString id) override;

private:
    core::ApiClient& api_;
};

// The problem a failed start or answer shows.
CallProblem callProblemFromError(const std::exception_ptr& error);

// "<code, or error kind, or error type>" of a failed call request, for "call: api ..." lines.
QString apiFailureText(const std::exception_ptr& error);

}  // namespace orbelin::calls
