/*
 * Turns Qt's application state changes into the app's own states and signals. The provider
 * connects applicationStateChanged to setState(), which ignores a repeated state. Without a
 * QGuiApplication nothing is connected, and the state stays unknown, which counts as foreground,
 * until setState() is called.
 */
#include "platform/adapters/app_lifecycle.h"

#include <QtGui/QGuiApplication>

namespace orbelin::platform {

void AppLifecycle::setState(AppLifecycleState state) {
    if (state == state_) {
        return;
    }
    const bool wasForeground = isInForeground();
    // Stored before any signal goes out, so a slot that reads state() sees the new value.
    state_ = state;
    Q_EMIT stateChanged(state);
    if (state == AppLifecycleState::resumed) {
        Q_EMIT resumed();
    } else if (state == AppLifecycleState::paused ||
               (wasForeground && !isInForeground() && state == AppLifecycleState::hidden)) {
        Q_EMIT paused();
    }
}

namespace {

AppLifecycleState fromQt(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive:
            return AppLifecycleState::resumed;
        case Qt::ApplicationInactive:
            return AppLifecycleState::inactive;
        case Qt::ApplicationHidden:
            return AppLifecycleState::hidden;
        case Qt::ApplicationSuspended:
            return AppLifecycleState::paused;
    }
    return AppLifecycleState::unknown;
}

}  // namespace

const core::Provider<AppLifecycle> appLifecycleProvider{
    "appLifecycle", [](core::Ref&) {
        auto lifecycle = std::make_shared<AppLifecycle>();
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // The lifecycle is also the connection's context object: its destruction disconnects
            // the lambda, so the raw pointer is not used afterwards.
            QObject::connect(
                app, &QGuiApplication::applicationStateChanged, lifecycle.get(),
                [raw = lifecycle.get()](Qt::ApplicationState s) { raw->setState(fromQt(s)); });
        }
        return lifecycle;
    }};

}  // namespace orbelin::platform
