#pragma once

#include "core/api/device_descriptor.h"
#include "core/base/cancel_token.h"
#include "features/auth/link/link_records.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace orbelin::core {
class ApiClient;
}

namespace orbelin::auth {

// The four device-link calls. start and poll go out without a bearer token (the computer
// is not signed in); inspect and approve carry the phone's. Answers that do not read are
// logged and fail as core::ApiError of kind unknown.
class LinkApi {
public:
    explicit LinkApi(core::ApiClient& api) : api_(api) {}

    QCoro::Task<LinkStart> start(core::DeviceDescriptor device, core::CancelTokenPtr cancel = {});
    QCoro::Task<LinkPollResult> poll(QString code, QString pollSecret,
                                     core::CancelTokenPtr cancel = {});
    QCoro::Task<LinkRequestInfo> inspect(QString code, core::CancelTokenPtr cancel = {});
    QCoro::Task<void> approve(QString code, core::CancelTokenPtr cancel = {});

private:
    core::ApiClient& api_;
};

}  // namespace orbelin::auth
