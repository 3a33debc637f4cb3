#include "frame/shell/chat_engine_lifecycle.h"

#include "core/base/log.h"
#include "core/runtime/clock_provider.h"
#include "features/chats/engine/chat_engine_providers.h"
#include "features/chats/list/activity_items.h"
#include "features/chats/list/notification_inputs.h"
#include "frame/shell/home_badges.h"

namespace orbelin::frame {

ChatEngineLifecycleHooks::ChatEngineLifecycleHooks(core::ServiceContainer& container,
                                                   QObject* parent)
    : QObject(parent)
    , container_(container)
    , lifecycle_(container.read(platform::appLifecycleProvider)) {
    connect(lifecycle_.get(), &platform::AppLifecycle::resumed, this, [this] {
        if (engine_) {
            engine_->resume();
        }
    });
    connect(lifecycle_.get(), &platform::AppLifecycle::paused, this, [this] {
        if (engine_) {
            engine_->pause();
        }
    });
    connect(lifecycle_.get(), &platform::AppLifecycle::stateChanged, this,
            [this](platform::AppLifecycleState s) {
                if (engine_) {
                    engine_->setAppVisible(s == platform::AppLifecycleState::resumed);
                }
            });
    followActivitySources();
    try {
        subscription_ = container_.listen(
            chats::chatEngineProvider,
            [this](const std::shared_ptr<chats::ChatEngine>& engine) { follow(engine); }, true);
    } catch (const std::exception& error) {
        core::logFailure(lcChats, QStringLiteral("chat engine not followed"), error);
    }
}

ChatEngineLifecycleHooks::~ChatEngineLifecycleHooks() {
    sources_.reset();
    subscription_.close();
    disconnect(engineChanged_);
}

void ChatEngineLifecycleHooks::follow(const std::shared_ptr<chats::ChatEngine>& engine) {
    if (engine == engine_) {
        return;
    }
    disconnect(engineChanged_);
    engine_ = engine;
    if (engine_) {
        engineChanged_ = connect(engine_.get(), &chats::ChatEngine::roomsChanged, this,
                                 [this](const chats::ChatChangeSet& changes) {
                                     if (changes.hasAnyRoom()) {
                                         updateBadge();
                                     }
                                 });
        engine_->setAppVisible(lifecycle_->isInForeground());
        if (lifecycle_->isInForeground()) {
            engine_->resume();
        }
    }
    updateBadge();
}

void ChatEngineLifecycleHooks::followActivitySources() {
    sources_ = std::make_unique<core::ScreenRef>(container_, [this] { updateBadge(); });
}

void ChatEngineLifecycleHooks::updateBadge() {
    auto badges = container_.read(homeBadgeCountsProvider);
    HomeBadgeCounts counts = badges->state();
    const core::Timestamp now = container_.read(core::clockProvider)->now();
    counts.chats = engine_ ? chatsBadgeCount(engine_->rooms(), now) : 0;
    chats::ActivitySources sources;
    if (!sourcesFailed_) {
        try {
            sources = chats::notificationInputs(*sources_);
        } catch (const std::exception& error) {
            // Without preferences the switches keep their defaults (all on); said once.
            sourcesFailed_ = true;
            core::logFailure(lcChats, QStringLiteral("notification sources not followed"), error);
        }
    }
    counts.activity =
        chats::countActivityItems(sources, engine_ ? &engine_->rooms() : nullptr, now);
    badges->setState(counts);
}

}  // namespace orbelin::frame
