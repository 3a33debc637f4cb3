#include "players/player_adapters.h"

namespace orbelin::players {

PlayerAdapterBase::PlayerAdapterBase(std::unique_ptr<VideoPlayerController> controller)
    : controller_(std::move(controller)) {}

PlayerAdapterBase::~PlayerAdapterBase() = default;

namespace {

VideoPlayerController& usable(const std::unique_ptr<VideoPlayerController>& controller) {
    if (!controller) {
        throw PlayerError("player disposed");
    }
    return *controller;
}

const PlayerState& disposedState() {
    static const PlayerState state;
    return state;
}

}  // namespace

// Each forward takes the controller before its first suspension (a disposed controller is
// deleted only on a later turn) and reports a disposed player through its task.
QCoro::Task<void> PlayerAdapterBase::initialize() {
    co_await usable(controller_).initialize();
}
QCoro::Task<void> PlayerAdapterBase::play() {
    co_await usable(controller_).play();
}
QCoro::Task<void> PlayerAdapterBase::pause() {
    co_await usable(controller_).pause();
}
QCoro::Task<void> PlayerAdapterBase::seekTo(qint64 positionMs) {
    co_await usable(controller_).seekTo(positionMs);
}
QCoro::Task<void> PlayerAdapterBase::seekToStart() {
    co_await usable(controller_).seekTo(0);
}
QCoro::Task<void> PlayerAdapterBase::setSpeed(double rate) {
    co_await usable(controller_).setSpeed(rate);
}
QCoro::Task<void> PlayerAdapterBase::setVolume(double volume) {
    co_await usable(controller_).setVolume(volume);
}
QCoro::Task<void> PlayerAdapterBase::setLooping(bool looping) {
    co_await usable(controller_).setLooping(looping);
}

bool PlayerAdapterBase::isPlaying() const {
    return state().playing;
}
bool PlayerAdapterBase::isCompleted() const {
    return state().completed;
}
bool PlayerAdapterBase::hasError() const {
    return !state().errorText.isEmpty();
}
const PlayerState& PlayerAdapterBase::state() const {
    return controller_ ? controller_->state() : disposedState();
}

PlayerListenerId PlayerAdapterBase::addListener(std::function<void()> listener) {
    return usable(controller_).addListener(std::move(listener));
}
void PlayerAdapterBase::removeListener(PlayerListenerId id) {
    if (controller_) {
        controller_->removeListener(id);
    }
}

void PlayerAdapterBase::dispose() {
    if (controller_) {
        controller_->dispose();
        // Deleted on a later turn: a coroutine of the controller may still be suspended.
        controller_.release()->deleteLater();
    }
}

}  // namespace orbelin::players
