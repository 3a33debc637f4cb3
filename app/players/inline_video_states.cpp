/*
 * Runs the clip of a chat bubble from its opening to its end, with the bubble's redraws driven by
 * the player's own notifications. A start coroutine opens the player and sets it to a muted loop,
 * while each notification goes through the virtual onPlayerChanged() and becomes a request for the
 * changed() signal. The round video adds a second mode, kept in soundOn_, and changes mode by
 * running lists of player calls in order. Coroutines hold their own reference to the player and
 * compare it with the current one after a wait, so work begun for a player that was taken away
 * stops.
 */
#include "players/inline_video_states.h"

namespace orbelin::players {

GifBubbleState::GifBubbleState(const InlinePlayerFactory& factory, const QUrl& url,
                               std::function<void()> onFailed, QObject* parent)
    : QObject(parent)
    , player_(factory(url))
    , onFailed_(std::move(onFailed))
    , notify_(this, [this] { Q_EMIT changed(); }) {
    listener_ = player_->addListener([this] { onPlayerChanged(); });
    tasks_.start(QStringLiteral("inline video start"), start(player_));
}

GifBubbleState::~GifBubbleState() {
    // player_ is empty from here on, so a start() still suspended finds that its player is no
    // longer the current one and does not report a failure.
    std::shared_ptr<InlineVideoPlayer> player = std::move(player_);
    if (player) {
        player->removeListener(listener_);
        player->dispose();
    }
}

void GifBubbleState::onPlayerChanged() {
    markChanged();
}

void GifBubbleState::markChanged() {
    notify_.notifyLater();
}

QCoro::Task<void> GifBubbleState::start(std::shared_ptr<InlineVideoPlayer> player) {
    const core::TaskScope::Guard guard = tasks_.guard();
    try {
        co_await player->initialize();
        if (!guard) {
            co_return;
        }
        co_await player->setVolume(0);
        co_await player->setLooping(true);
        // The two calls above are waits as well, so the check is repeated before playing. The
        // guard comes first because player_ is a member of this state.
        if (guard && player_ == player) {
            co_await player->play();
        }
    } catch (const std::exception& error) {
        // A player taken away (the bubble went) is no failure of the clip.
        if (!guard || player_ != player) {
            co_return;
        }
        core::logFailure(lcMedia, QStringLiteral("inline video not loaded"), error);
        // Set before the signal and the callback, so both find failed() true; tap() also does
        // nothing from then on.
        failed_ = true;
        markChanged();
        if (onFailed_) {
            onFailed_();
        }
    }
}

void RoundVideoBubbleState::onPlayerChanged() {
    InlineVideoPlayer* current = player();
    if (soundOn_ && current && current->isCompleted()) {
        // Cleared before the calls run: further notifications while the player still reports
        // completion then do not start the return to the loop again.
        soundOn_ = false;
        run(QStringLiteral("round video loop"),
            {[](InlineVideoPlayer& p) { return p.setVolume(0); },
             [](InlineVideoPlayer& p) { return p.setLooping(true); },
             [](InlineVideoPlayer& p) { return p.seekToStart(); },
             [](InlineVideoPlayer& p) {
                 return p.play();
             }});
    }
    markChanged();
}

void RoundVideoBubbleState::tap() {
    InlineVideoPlayer* current = player();
    if (!current || failed()) {
        return;
    }
    if (!soundOn_) {
        // Looping goes off first because the controller reports completion only for a clip that
        // does not loop, and that report is what ends this mode. The volume rises after the seek,
        // so the sound starts with the clip's beginning.
        soundOn_ = true;
        run(QStringLiteral("round video sound"),
            {[](InlineVideoPlayer& p) { return p.setLooping(false); },
             [](InlineVideoPlayer& p) { return p.seekToStart(); },
             [](InlineVideoPlayer& p) { return p.setVolume(1); },
             [](InlineVideoPlayer& p) {
                 return p.play();
             }});
    } else if (current->isPlaying()) {
        run(QStringLiteral("round video pause"), {[](InlineVideoPlayer& p) {
                return p.pause();
            }});
    } else {
        run(QStringLiteral("round video play"), {[](InlineVideoPlayer& p) {
                return p.play();
            }});
    }
    markChanged();
}

void RoundVideoBubbleState::run(
    const QString& what, std::vector<std::function<QCoro::Task<void>(InlineVideoPlayer&)>> steps) {
    std::shared_ptr<InlineVideoPlayer> player = sharedPlayer();
    steps_.start(what, [this, player, steps = std::move(steps)]() -> QCoro::Task<void> {
        const core::TaskScope::Guard guard = steps_.guard();
        for (const auto& step : steps) {
            // Checked before each step, since the player may have been disposed during the one
            // before.
            if (!guard || sharedPlayer() != player) {
                co_return;
            }
            co_await step(*player);
        }
    });
}

}  // namespace orbelin::players
