/*
 * Sends block and unblock requests to the server and then repeats the change in the local chat
 * engine. Both public controller methods end in applyChange, which awaits the request first; if
 * that throws, the engine step is not reached and the rooms stay as they were.
 */
#include "features/blocks/blocks_controller.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/api/http_client.h"
#include "core/runtime/service_container.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/engine/chat_engine_providers.h"

namespace orbelin::blocks {

QCoro::Task<void> BlocksApi::block(qint64 userId, core::CancelTokenPtr cancel) {
    auto request =
        api_->post(QStringLiteral("/v1/blocks"), core::Json{{"userId", userId}}, std::move(cancel));
    co_await std::move(request);
}

QCoro::Task<void> BlocksApi::unblock(qint64 userId, core::CancelTokenPtr cancel) {
    auto request = api_->del(
        core::apiPath({QStringLiteral("v1"), QStringLiteral("blocks"), QString::number(userId)}),
        std::nullopt, std::move(cancel));
    co_await std::move(request);
}

// The task still uses container_ after the request, so this controller and the container must
// outlive it.
QCoro::Task<void> BlocksController::blockUser(qint64 userId, core::CancelTokenPtr cancel) {
    return applyChange(userId, true, std::move(cancel));
}

QCoro::Task<void> BlocksController::unblockUser(qint64 userId, core::CancelTokenPtr cancel) {
    return applyChange(userId, false, std::move(cancel));
}

QCoro::Task<void> BlocksController::applyChange(qint64 userId, bool block,
                                                core::CancelTokenPtr cancel) {
    BlocksApi api(container_.read(core::apiClientProvider));
    if (block) {
        auto request = api.block(userId, cancel);
        co_await std::move(request);
    } else {
        auto request = api.unblock(userId, cancel);
        co_await std::move(request);
    }
    // Read only after the wait, so this is the engine current at that moment and not one from
    // before the request; it is null when there is none to update.
    const std::shared_ptr<chats::ChatEngine> engine = container_.read(chats::chatEngineProvider);
    if (engine) {
        const std::optional<chats::BlockedBy> by =
            block ? std::optional<chats::BlockedBy>(chats::BlockedBy::me) : std::nullopt;
        auto local = engine->setRoomBlocked(userId, by);
        co_await std::move(local);
    }
}

}  // namespace orbelin::blocks
