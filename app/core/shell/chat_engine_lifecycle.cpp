/*
 * Turns Qt's application state into lifecycle signals, passes them to the current chat engine and
 * keeps the home badge counts up to date. The provider feeds AppLifecycle::setState(), whose
 * signals the hooks object answers by resuming, pausing or flagging the engine. An engine swap in
 * follow(), the engine's changed() and a change in the activity sources all end in updateBadge().
 */
#include "core/shell/chat_engine_lifecycle.h"

#include "core/base/log.h"
#include "core/runtime/clock_provider.h"
#include "core/shell/home_badges.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/activity_items.h"
#include "features/chats/list/notification_inputs.h"

#include <QtGui/QGuiApplication>

namespace orbelin::core {

void AppLifecycle::setState(AppLifecycleState state) {
    if (state == state_) {
        return;
    }
    const bool wasForeground = isInForeground();
    // Stored before the signals go out, so a slot that calls isInForeground() sees the new state.
    state_ = state;
    Q_EMIT stateChanged(state);
    // Hidden counts as a pause only straight from the foreground, while paused is reported
    // whatever came before. Since unknown counts as foreground, going from unknown to hidden emits
    // paused().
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

const Provider<AppLifecycle> appLifecycleProvider{
    "appLifecycle", [](Ref&) {
        auto lifecycle = std::make_shared<AppLifecycle>();
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // The slot holds a raw pointer because a shared one would let the object keep itself
            // alive through its own connection. Until Qt reports a first change the state stays
            // unknown.
            QObject::connect(
                app, &QGuiApplication::applicationStateChanged, lifecycle.get(),
                [raw = lifecycle.get()](Qt::ApplicationState s) { raw->setState(fromQt(s)); });
        }
        return lifecycle;
    }};

ChatEngineLifecycleHooks::ChatEngineLifecycleHooks(ServiceContainer& container, QObject* parent)
    : QObject(parent), container_(container), lifecycle_(container.read(appLifecycleProvider)) {
    connect(lifecycle_.get(), &AppLifecycle::resumed, this, [this] {
        if (engine_) {
            engine_->resume();
        }
    });
    connect(lifecycle_.get(), &AppLifecycle::paused, this, [this] {
        if (engine_) {
            engine_->pause();
        }
    });
    connect(lifecycle_.get(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState s) {
        if (engine_) {
            engine_->setAppVisible(s == AppLifecycleState::resumed);
        }
    });
    // Must come before listen(): a call to follow() from there reaches updateBadge(), which
    // dereferences sources_.
    followActivitySources();
    try {
        subscription_ = container_.listen(
            chats::chatEngineProvider,
            [this](const std::shared_ptr<chats::ChatEngine>& engine) { follow(engine); }, true);
    } catch (const std::exception& error) {
        // The hooks live on without an engine; engine_ is then null, which the slots above check
        // for.
        logFailure(lcChats, QStringLiteral("chat engine not followed"), error);
    }
}

ChatEngineLifecycleHooks::~ChatEngineLifecycleHooks() {
    sources_.reset();
    subscription_.close();
    disconnect(engineChanged_);
}

void ChatEngineLifecycleHooks::follow(const std::shared_ptr<chats::ChatEngine>& engine) {
    // Keeps a repeated report of the same engine from resuming it again.
    if (engine == engine_) {
        return;
    }
    // Without this the replaced engine could go on triggering badge updates.
    disconnect(engineChanged_);
    engine_ = engine;
    if (engine_) {
        engineChanged_ =
            connect(engine_.get(), &chats::ChatEngine::changed, this, [this] { updateBadge(); });
        // A new engine has missed the signals sent before it came, so it is told the present state
        // here.
        engine_->setAppVisible(lifecycle_->isInForeground());
        if (lifecycle_->isInForeground()) {
            engine_->resume();
        }
    }
    updateBadge();
}

void ChatEngineLifecycleHooks::followActivitySources() {
    sources_ = std::make_unique<ScreenRef>(container_, [this] { updateBadge(); });
}

void ChatEngineLifecycleHooks::updateBadge() {
    auto badges = container_.read(homeBadgeCountsProvider);
    // Works on a copy, so counts not set below keep their values.
    HomeBadgeCounts counts = badges->state();
    const Timestamp now = container_.read(clockProvider)->now();
    counts.chats = engine_ ? chatsBadgeCount(engine_->rooms(), now) : 0;
    chats::ActivitySources sources;
    // The flag is not cleared here, so after one failure later updates skip the read and count
    // with default sources.
    if (!sourcesFailed_) {
        try {
            sources = chats::notificationInputs(*sources_);
        } catch (const std::exception& error) {
            // Without preferences the switches keep their defaults (all on); said once.
            sourcesFailed_ = true;
            logFailure(lcChats, QStringLiteral("notification sources not followed"), error);
        }
    }
    counts.activity =
        chats::countActivityItems(sources, engine_ ? &engine_->rooms() : nullptr, now);
    badges->setState(counts);
}

}  // namespace orbelin::core
