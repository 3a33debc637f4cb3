#pragma once

#include "core/runtime/provider.h"
#include "core/runtime/ref.h"
#include "core/runtime/state_provider.h"
#include "platform/adapters/app_lifecycle.h"
#include "platform/adapters/notification_state.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

namespace orbelin::chats {
class ChatEngine;
}

namespace orbelin::frame {

// Ties the current chat engine to the app's lifecycle while the home shell stands: resume and
// pause, the foreground flag, a new engine resumed when the app is in the foreground, and the
// chats badge and the activity count over the engine's room list.
class ChatEngineLifecycleHooks : public QObject {
    Q_OBJECT
public:
    ChatEngineLifecycleHooks(core::ServiceContainer& container, QObject* parent = nullptr);
    ~ChatEngineLifecycleHooks() override;

private:
    void follow(const std::shared_ptr<chats::ChatEngine>& engine);
    void followActivitySources();
    // The chats badge and the side bar's activity count.
    void updateBadge();

    core::ServiceContainer& container_;
    std::shared_ptr<platform::AppLifecycle> lifecycle_;
    std::shared_ptr<chats::ChatEngine> engine_;
    QMetaObject::Connection engineChanged_;
    // Watches the activity sources (switches, read state, friend requests).
    std::unique_ptr<core::ScreenRef> sources_;
    bool sourcesFailed_ = false;
    core::Subscription subscription_;
};

}  // namespace orbelin::frame
