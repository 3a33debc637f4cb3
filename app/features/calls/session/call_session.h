#pragma once

#include "core/runtime/provider.h"
#include "features/calls/call_active_flag.h"
#include "features/calls/call_kit/call_kit_ports.h"
#include "features/calls/call_kit/call_push_router.h"
#include "features/calls/call_sign_out_hook.h"
#include "features/calls/controller/call_controller.h"
#include "features/calls/net/calls_api.h"
#include "features/calls/signal/chat_connection_transport.h"
#include "features/calls/system/call_system_ui.h"
#include "features/calls_media/gst_media.h"

#include <memory>

namespace orbelin::chats {
class ChatEngine;
class RoomCallPort;
}  // namespace orbelin::chats
namespace orbelin::platform {
class PushPlatform;
}

namespace orbelin::core {
class ApiClient;
}  // namespace orbelin::core

namespace orbelin::calls {

// The calls of one signed-in account: the controller over the account's chat socket and
// API client, with the sign-out hook and the push routing. Made and dropped with the chat
// engine; the members go in reverse order, so the router and the hook let go of the
// controller first and the controller hangs up while its ports still stand.
class CallSession {
public:
    CallSession(std::shared_ptr<chats::ChatEngine> engine, std::shared_ptr<core::ApiClient> api,
                std::shared_ptr<auth::SignOutHooks> hooks,
                std::shared_ptr<platform::PushPlatform> push, std::shared_ptr<core::Clock> clock,
                std::shared_ptr<CallActiveFlag> activeFlag, GstSources sources);
    ~CallSession();
    CallSession(const CallSession&) = delete;
    CallSession& operator=(const CallSession&) = delete;

    CallController& controller() { return controller_; }
    GstCallMedia& media() { return media_; }
    ScreenShareService& screens() { return screens_; }
    CallPushRouter& pushRouter() { return router_; }
    CallKitEvents& systemCallEvents() { return kitEvents_; }

private:
    // Kept alive for the session: the ports below refer into them.
    std::shared_ptr<chats::ChatEngine> engine_;
    std::shared_ptr<core::ApiClient> apiClient_;
    std::shared_ptr<auth::SignOutHooks> hooks_;
    std::shared_ptr<platform::PushPlatform> push_;
    std::shared_ptr<core::Clock> clock_;
    std::shared_ptr<CallActiveFlag> activeFlag_;
    CallsApi api_;
    ChatConnectionTransport transport_;
    GstCallMedia media_;
    DesktopCallSystemUi systemUi_;
    DesktopScreenShareService screens_;
    CallKitEvents kitEvents_;
    DesktopCallKitPort kitPort_;
    CallPushInbox inbox_;
    CallController controller_;
    CallSignOutHook signOutHook_;
    CallPushRouter router_;
    QMetaObject::Connection pushSubscription_;
    QMetaObject::Connection flagSubscription_;
};

// The capture sources of calls: the system's devices (tests choose generated ones).
extern const core::Provider<GstSources> callMediaSourcesProvider;
// The signed-in account's calls; none while signed out or before the chat engine exists.
extern const core::Provider<CallSession> callSessionProvider;
// The room's way to the calls, over the current session (none without one).
std::shared_ptr<chats::RoomCallPort> makeRoomCallPort(core::Ref& ref);

}  // namespace orbelin::calls
