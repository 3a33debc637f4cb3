#pragma once

#include "core/base/cancel_token.h"

#include <QtCore/QtGlobal>

#include <qcoro/qcorotask.h>

#include <memory>

namespace orbelin::core {
class ApiClient;
class ServiceContainer;
}  // namespace orbelin::core

namespace orbelin::blocks {

// The blocks REST calls.
class BlocksApi {
public:
    explicit BlocksApi(std::shared_ptr<core::ApiClient> api) : api_(std::move(api)) {}
    // POST /v1/blocks {"userId"}.
    QCoro::Task<void> block(qint64 userId, core::CancelTokenPtr cancel = {});
    // DELETE /v1/blocks/{userId}.
    QCoro::Task<void> unblock(qint64 userId, core::CancelTokenPtr cancel = {});

private:
    std::shared_ptr<core::ApiClient> api_;
};

// A block change and its local effects: the server first; only when it accepted, the rooms
// with that peer (through the current chat engine, when signed in). Errors pass unchanged.
class BlocksController {
public:
    explicit BlocksController(core::ServiceContainer& container) : container_(container) {}
    QCoro::Task<void> blockUser(qint64 userId, core::CancelTokenPtr cancel = {});
    QCoro::Task<void> unblockUser(qint64 userId, core::CancelTokenPtr cancel = {});

private:
    QCoro::Task<void> applyChange(qint64 userId, bool block, core::CancelTokenPtr cancel);
    core::ServiceContainer& container_;
};

}  // namespace orbelin::blocks
