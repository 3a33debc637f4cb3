#pragma once

#include "core/runtime/provider.h"
#include "core/runtime/ref.h"
#include "core/runtime/state_provider.h"
#include "platform/adapters/notification_state.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

namespace orbelin::chats {
class ChatEngine;
}

namespace orbelin::core {

// The app's lifecycle as the chat engine sees it.
enum class AppLifecycleState { unknown, resumed, inactive, hidden, paused };

// Lifecycle notifications of the app: on the desktop, the application's active state.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    AppLifecycleState state() const { return state_; }
    bool isInForeground() const {
        return state_ == AppLifecycleState::unknown || state_ == AppLifecycleState::resumed;
    }
    void setState(AppLifecycleState state);

Q_SIGNALS:
    void stateChanged(orbelin::core::AppLifecycleState state);
    void resumed();
    void paused();

private:
    AppLifecycleState state_ = AppLifecycleState::unknown;
};

// Follows the application's active/inactive state through QGuiApplication when there is one.
extern const Provider<AppLifecycle> appLifecycleProvider;

// Ties the current chat engine to the app's lifecycle while the home shell stands: resume and
// pause, the foreground flag, a new engine resumed when the app is in the foreground, and the
// chats badge and the activity count over the engine's room list.
class ChatEngineLifecycleHooks : public QObject {
    Q_OBJECT
public:
    ChatEngineLifecycleHooks(ServiceContainer& container, QObject* parent = nullptr);
    ~ChatEngineLifecycleHooks() override;

private:
    void follow(const std::shared_ptr<chats::ChatEngine>& engine);
    void followActivitySources();
    // The chats badge and the side bar's activity count.
    void updateBadge();

    ServiceContainer& container_;
    std::shared_ptr<AppLifecycle> lifecycle_;
    std::shared_ptr<chats::ChatEngine> engine_;
    QMetaObject::Connection engineChanged_;
    // Watches the activity sources (switches, read state, friend requests).
    std::unique_ptr<ScreenRef> sources_;
    bool sourcesFailed_ = false;
    Subscription subscription_;
};

}  // namespace orbelin::core
