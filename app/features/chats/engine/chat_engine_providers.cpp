/*
 * Makes the chat engine for the current sign-in state and hands its shutdown to the database slot.
 * The provider watches a key cut from the auth state and ends in one of three ways: nothing while
 * the sign-in is undecided, nothing plus a wipe of local chat data after a sign-out, or a new
 * engine with its dependencies filled in. The slot is shared by the store opening, the wipe and
 * the old engine's dispose, and that is what puts them in order. A missing database factory means
 * no engine; missing reachability or uploads only leave that part out.
 */
#include "features/chats/engine/chat_engine_providers.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/api/socket/chat_socket_connector.h"
#include "core/api/socket/network_reachability.h"
#include "core/base/log.h"
#include "core/runtime/clock_provider.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/chats/data/store/chat_store_providers.h"
#include "features/chats/engine/chat_store_head_start.h"
#include "features/chats/net/chat_api.h"
#include "features/chats/net/media_uploader.h"
#include "media/chat_files.h"
#include "platform/platform_providers.h"

namespace orbelin::chats {

namespace {

// The part of the auth state that decides which engine is needed. Both fields at their defaults
// mean the sign-in is still undecided, which is not the same as signed out.
struct EngineKey {
    bool signedOut = false;
    std::optional<qint64> userId;
    friend bool operator==(const EngineKey&, const EngineKey&) = default;
};

EngineKey engineKeyOf(const auth::AuthController& controller) {
    const auth::AuthState& state = controller.state();
    EngineKey key;
    key.signedOut = auth::isState<auth::AuthSignedOut>(state);
    if (const auto* in = std::get_if<auth::AuthSignedIn>(&state)) {
        key.userId = in->account.id;
    }
    return key;
}

// The engine goes only once its dispose ended, so its store is closed first.
QCoro::Task<void> disposeAndDelete(ChatEngine* engine) {
    auto dispose = engine->dispose();
    co_await std::move(dispose);
    engine->deleteLater();  // not inside its own chain's callback
}

// A folder lookup may throw; the failure is logged and becomes none, so it does not escape into
// the wipe that calls this.
std::optional<QString> folderOrNone(const platform::DirectoryFunction& folder) {
    try {
        return folder();
    } catch (const std::exception& error) {
        core::logFailure(lcChats, QStringLiteral("chat folder not found"), error);
        return std::nullopt;
    }
}

}  // namespace

const core::Provider<ChatEngine> chatEngineProvider{
    "chatEngine", [](core::Ref& ref) -> std::shared_ptr<ChatEngine> {
        const EngineKey key = ref.watch(auth::authControllerProvider, engineKeyOf);
        // Made on the first read, while the restore runs: the last account's store opens.
        const auto headStart = ref.read(chatStoreHeadStartProvider);
        if (!key.userId && !key.signedOut) {
            return nullptr;  // loading, restore failed, verification: nothing is wiped
        }
        auto slot = ref.read(chatDbSlotProvider);
        std::shared_ptr<ChatDatabaseFactory> factory;
        try {
            factory = ref.read(databaseFactoryProvider);
        } catch (const std::exception& error) {
            // No chat databases in this run (a container without the desktop start-up).
            core::logFailure(lcChats, QStringLiteral("chat engine not made"), error);
            return nullptr;
        }
        const platform::DirectoryFunction outboxDir = *ref.read(platform::chatOutboxDirProvider);
        const platform::DirectoryFunction chatFilesDir = *ref.read(platform::chatFilesDirProvider);
        // Only the signed-out case is left here, as the undecided one has returned above.
        if (!key.userId) {
            if (headStart) {
                headStart->drop();  // closed before the wipe
            }
            {
                // The lambdas hold copies of the folder functions because the wipe may run after
                // this function has returned.
                ChatDataFolders folders{[outboxDir] { return folderOrNone(outboxDir); },
                                        [chatFilesDir] {
                                            return folderOrNone(chatFilesDir);
                                        }};
                // Queued on the slot behind the old engine's close; failures are ignored.
                (void)core::SharedFuture<void>::fromTask(
                    wipeLocalChatData(*slot, *factory, std::move(folders)));
            }
            return nullptr;
        }
        auto api = ref.read(core::apiClientProvider);
        auto clock = ref.read(core::clockProvider);
        ChatEngineDeps deps;
        deps.userId = *key.userId;
        // With a head start for this user, the store and the first list both come from it.
        // Otherwise the store is opened here and firstList keeps its default.
        if (auto early = headStart ? headStart->take(*key.userId) : std::nullopt) {
            deps.store = std::move(early->store);
            deps.firstList = std::move(early->firstList);
        } else {
            deps.store = core::SharedFuture<ChatStorePtr>::fromTask(
                openAsyncChatStore(*slot, *factory, outboxDir, *key.userId));
        }
        deps.api = ref.read(chatApiProvider);
        deps.connect = *ref.read(core::chatSocketConnectorProvider);
        deps.socketUrl = *ref.read(core::chatSocketUrlProvider);
        deps.accessToken = [api](std::optional<QString> stale) {
            return api->validAccessToken(std::move(stale));
        };
        // The engine is made without this dependency when its provider throws, and
        // deps.reachability then keeps its default. The uploader below is handled the same way.
        try {
            deps.reachability = ref.read(core::networkReachabilityProvider);
        } catch (const std::exception& error) {
            core::logFailure(lcChats, QStringLiteral("network changes not followed"), error);
        }
        try {
            deps.uploader = ref.read(mediaUploaderProvider);
        } catch (const std::exception& error) {
            core::logFailure(lcChats, QStringLiteral("chat uploads off"), error);
        }
        deps.outboxDir = outboxDir;
        deps.forgetFiles = [chatFilesDir](QStringList ids) {
            return media::forgetChatFiles(chatFilesDir, std::move(ids));
        };
        deps.clock = clock;
        // Releasing the last pointer does not delete the engine at once. The deleter starts the
        // dispose and gives the task to the slot, which it holds by value so that the slot is
        // still there at that moment. A plain delete would skip the dispose and leave the next
        // open with nothing to wait for.
        return std::shared_ptr<ChatEngine>(new ChatEngine(std::move(deps)), [slot](ChatEngine* e) {
            slot->adopt(disposeAndDelete(e));
        });
    }};

const core::Provider<std::function<core::Timestamp()>> chatClockProvider{
    "chatClock", [](core::Ref& ref) {
        auto clock = ref.read(core::clockProvider);
        // The clock is asked on each call, so a screen that keeps the function still gets the
        // current time.
        return std::make_shared<std::function<core::Timestamp()>>([clock] { return clock->now(); });
    }};

}  // namespace orbelin::chats
