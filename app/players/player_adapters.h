#pragma once

#include "players/player_controller.h"

#include <memory>

namespace orbelin::players {

// The operations both adapters share: each forwards to the controller it wraps.
class PlayerAdapterBase {
public:
    explicit PlayerAdapterBase(std::unique_ptr<VideoPlayerController> controller);
    virtual ~PlayerAdapterBase();
    PlayerAdapterBase(const PlayerAdapterBase&) = delete;
    PlayerAdapterBase& operator=(const PlayerAdapterBase&) = delete;

    QCoro::Task<void> initialize();
    QCoro::Task<void> play();
    QCoro::Task<void> pause();
    QCoro::Task<void> seekTo(qint64 positionMs);
    QCoro::Task<void> seekToStart();
    QCoro::Task<void> setSpeed(double rate);
    QCoro::Task<void> setVolume(double volume);
    QCoro::Task<void> setLooping(bool looping);

    bool isPlaying() const;
    bool isCompleted() const;
    bool hasError() const;
    const PlayerState& state() const;

    PlayerListenerId addListener(std::function<void()> listener);
    void removeListener(PlayerListenerId id);
    // Releases the controller and the native player.
    void dispose();

    // For the video surface; null once disposed.
    VideoPlayerController* controller() const { return controller_.get(); }

private:
    std::unique_ptr<VideoPlayerController> controller_;
};

// The player of a voice message.
class MediaPlayerAdapter final : public PlayerAdapterBase {
public:
    using PlayerAdapterBase::PlayerAdapterBase;
};

// The player of a video inside a chat bubble (GIF, round video).
class InlineVideoPlayer final : public PlayerAdapterBase {
public:
    using PlayerAdapterBase::PlayerAdapterBase;
};

}  // namespace orbelin::players
