/*
 * Wires one account's calls together: the controller gets its REST, signalling, media, system UI
 * and screen ports, and foreground pushes go through the inbox to the router. Each change of the
 * controller also updates the shared flag that says whether a call is under way. The providers
 * build a session only when there is a chat engine, and the room port passes direct calls on to
 * that session's controller.
 */
#include "features/calls/session/call_session.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/base/log.h"
#include "core/runtime/clock_provider.h"
#include "features/auth/controller/sign_out_hooks.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/room/calls/room_call_port.h"
#include "platform/adapters/push_platform.h"
#include "platform/platform_providers.h"

namespace orbelin::calls {

namespace {

// Asks the engine for its rooms at every lookup, so the peers are current. It holds only a
// reference, which is why the session keeps the engine alive longer than the controller.
RoomPeerLookup enginePeers(chats::ChatEngine& engine) {
    return RoomPeerLookup([&engine] { return engine.rooms(); });
}

// True from outgoing or incoming through reconnecting, so a call that only rings counts as well.
bool callUnderWay(const CallController& controller) {
    return controller.phase() != CallPhase::idle && controller.phase() != CallPhase::ended;
}

// One-to-one calls placed from a room go to the session's controller.
class SessionRoomCallPort final : public chats::RoomCallPort {
public:
    explicit SessionRoomCallPort(std::shared_ptr<CallSession> session)
        : session_(std::move(session)) {}

    bool directCallsAvailable() const override { return true; }
    void startDirectCall(CallKind kind, CallPeer peer, qint64 roomId) override {
        CallController& controller = session_->controller();
        // The kind, peer and room are captured by value, so the task does not lean on this call's
        // arguments. The controller is captured by reference and stays valid because session_
        // outlives tasks_.
        tasks_.start(QStringLiteral("call start"), [&controller, kind, peer, roomId] {
            return controller.startOutgoingCall(kind, peer, roomId);
        });
    }

private:
    std::shared_ptr<CallSession> session_;
    core::TaskScope tasks_{QStringLiteral("SessionRoomCallPort"), lcStartup};  // last: goes first
};

}  // namespace

// Members are built in the order the header declares them, so the shared pointers are in place
// before the ports that refer into them. The initialisers use the members because the parameters
// have been moved from by then. Engine, API client, hooks and clock are dereferenced here and must
// not be null; push and activeFlag may be.
CallSession::CallSession(std::shared_ptr<chats::ChatEngine> engine,
                         std::shared_ptr<core::ApiClient> api,
                         std::shared_ptr<auth::SignOutHooks> hooks,
                         std::shared_ptr<platform::PushPlatform> push,
                         std::shared_ptr<core::Clock> clock,
                         std::shared_ptr<CallActiveFlag> activeFlag, GstSources sources)
    : engine_(std::move(engine))
    , apiClient_(std::move(api))
    , hooks_(std::move(hooks))
    , push_(std::move(push))
    , clock_(std::move(clock))
    , activeFlag_(std::move(activeFlag))
    , api_(*apiClient_)
    , transport_(engine_->connection())
    , media_(std::move(sources))
    , controller_(CallControllerPorts{api_, transport_, media_, systemUi_, enginePeers(*engine_),
                                      &screens_},
                  engine_->userId(), *clock_)
    , signOutHook_(*hooks_, controller_)
    , router_(controller_, kitEvents_, kitPort_, &inbox_) {
    if (activeFlag_) {
        // This connection has no context object and captures this, so the destructor has to cut it
        // itself.
        flagSubscription_ = QObject::connect(&controller_, &CallController::changed, [this] {
            activeFlag_->set(callUnderWay(controller_));
        });
    }
    if (push_) {
        // With the controller as context the connection ends with it, and inbox_, declared
        // earlier, is still there at that point.
        pushSubscription_ =
            QObject::connect(push_.get(), &platform::PushPlatform::foregroundMessage, &controller_,
                             [this](const core::Json& data) { inbox_.deliver(data); });
    }
}

CallSession::~CallSession() {
    QObject::disconnect(pushSubscription_);
    // Cut before the flag is cleared: a change signalled while the controller is torn down could
    // otherwise set it again.
    QObject::disconnect(flagSubscription_);
    if (activeFlag_) {
        activeFlag_->set(false);  // the controller hangs up as it goes
    }
}

const core::Provider<GstSources> callMediaSourcesProvider{"callMediaSources", [](core::Ref&) {
                                                              return std::make_shared<GstSources>();
                                                          }};

const core::Provider<CallSession> callSessionProvider{
    "callSession", [](core::Ref& ref) -> std::shared_ptr<CallSession> {
        // Watched rather than read, so the session follows the engine; without one there are no
        // calls.
        auto engine = ref.watch(chats::chatEngineProvider);
        if (!engine) {
            return nullptr;
        }
        std::shared_ptr<platform::PushPlatform> push;
        // Push is optional: a failure here is logged and leaves push null, and the session still
        // works over the chat connection.
        try {
            push = ref.read(platform::pushPlatformProvider);
        } catch (const std::exception& error) {
            core::logFailure(lcStartup, QStringLiteral("call pushes off"), error);
        }
        return std::make_shared<CallSession>(
            std::move(engine), ref.read(core::apiClientProvider),
            ref.read(auth::signOutHooksProvider), std::move(push), ref.read(core::clockProvider),
            ref.read(callActiveFlagProvider), *ref.read(callMediaSourcesProvider));
    }};

std::shared_ptr<chats::RoomCallPort> makeRoomCallPort(core::Ref& ref) {
    // Watching the session keeps a room from holding on to the port of an earlier one.
    auto session = ref.watch(callSessionProvider);
    if (!session) {
        return nullptr;
    }
    return std::make_shared<SessionRoomCallPort>(std::move(session));
}

}  // namespace orbelin::calls
