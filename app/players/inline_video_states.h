#pragma once

#include "core/base/log.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/merged_notify.h"
#include "players/player_adapters.h"
#include "players/player_providers.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace orbelin::players {

// The player of a GIF bubble: built with the bubble, it starts muted, looping and playing;
// a failure is logged, marks the bubble failed and runs the failure callback once (the
// room refreshes the message's links). The player goes with the state.
class GifBubbleState : public QObject {
    Q_OBJECT
public:
    GifBubbleState(const InlinePlayerFactory& factory, const QUrl& url,
                   std::function<void()> onFailed, QObject* parent = nullptr);
    ~GifBubbleState() override;

    InlineVideoPlayer* player() const { return player_.get(); }
    bool failed() const { return failed_; }

Q_SIGNALS:
    // The bubble rebuilds.
    void changed();

protected:
    virtual void onPlayerChanged();
    void markChanged();
    const std::shared_ptr<InlineVideoPlayer>& sharedPlayer() const { return player_; }

private:
    QCoro::Task<void> start(std::shared_ptr<InlineVideoPlayer> player);

    std::shared_ptr<InlineVideoPlayer> player_;
    PlayerListenerId listener_ = 0;
    std::function<void()> onFailed_;
    bool failed_ = false;
    core::MergedNotify notify_;
    core::TaskScope tasks_{QStringLiteral("inline video"), lcMedia};
};

// The round video bubble: the GIF's muted loop, and a tap that plays it once from the start
// with sound; at its end it goes back to the muted loop. Taps while the sound is on toggle
// play and pause.
class RoundVideoBubbleState final : public GifBubbleState {
    Q_OBJECT
public:
    using GifBubbleState::GifBubbleState;

    bool soundOn() const { return soundOn_; }
    void tap();

protected:
    void onPlayerChanged() override;

private:
    // Runs the player calls in order; a failure is logged, the player shows its error.
    void run(const QString& what,
             std::vector<std::function<QCoro::Task<void>(InlineVideoPlayer&)>> steps);

    bool soundOn_ = false;
    core::TaskScope steps_{QStringLiteral("round video"), lcMedia};
};

}  // namespace orbelin::players
