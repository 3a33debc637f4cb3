#pragma once

#include "devserver/http/fault_list.h"
#include "devserver/http/recorded_request.h"
#include "devserver/http/reply.h"
#include "devserver/http/request_log.h"
#include "devserver/http/router.h"

namespace orbelin::devserver {

// Decides what happens to each request, in this order: the test API (when enabled; not
// logged, never faulted), then the request log, then the first matching fault, then the
// route, then 404.
class Dispatcher {
public:
    Router& api() { return api_; }
    Router& testApi() { return testApi_; }
    FaultList& faults() { return faults_; }
    RequestLog& log() { return log_; }
    const RequestLog& log() const { return log_; }

    void setTestApiEnabled(bool enabled) { testApiEnabled_ = enabled; }

    Outcome handle(const RecordedRequest& request);

private:
    static Reply route(const Router& router, const RecordedRequest& request);
    static Reply faultReply(const Fault& fault);

    Router api_;
    Router testApi_;
    FaultList faults_;
    RequestLog log_;
    bool testApiEnabled_ = false;
};

}  // namespace orbelin::devserver
