#pragma once

#include "core/runtime/provider.h"

#include <QtCore/QObject>

namespace orbelin::platform {

// The app's lifecycle as the chat engine and the players see it.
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
    // Inactive, hidden or paused: what pauses a playing video or a room's reading.
    static bool isAway(AppLifecycleState state) {
        return state == AppLifecycleState::inactive || state == AppLifecycleState::hidden ||
               state == AppLifecycleState::paused;
    }
    void setState(AppLifecycleState state);

Q_SIGNALS:
    void stateChanged(orbelin::platform::AppLifecycleState state);
    void resumed();
    void paused();

private:
    AppLifecycleState state_ = AppLifecycleState::unknown;
};

// Follows the application's active/inactive state through QGuiApplication when there is one.
extern const core::Provider<AppLifecycle> appLifecycleProvider;

}  // namespace orbelin::platform
