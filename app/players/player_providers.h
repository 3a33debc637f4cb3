#pragma once

#include "core/runtime/provider.h"
#include "players/player_adapters.h"
#include "players/player_controller.h"

#include <QtCore/QUrl>

#include <functional>
#include <memory>

namespace orbelin::players {

// How the process runs its players; the default is this build's (its dev CA, loopback http
// in development builds, video drawn by the app).
extern const core::Provider<PlayerSettings> playerSettingsProvider;

// Makes a network player controller for a link (not initialised).
using PlayerControllerFactory =
    std::function<std::unique_ptr<VideoPlayerController>(const QUrl&, const PlayerOptions&)>;
extern const core::Provider<PlayerControllerFactory> playerControllerFactoryProvider;

// (audio link) -> the player of a voice message, default options, not initialised.
using VoicePlayerFactory = std::function<std::shared_ptr<MediaPlayerAdapter>(const QUrl&)>;
extern const core::Provider<VoicePlayerFactory> voicePlayerFactoryProvider;

// (link) -> the player of a bubble's video, "mix with other audio" on and "play in the
// background" off, not initialised.
using InlinePlayerFactory = std::function<std::shared_ptr<InlineVideoPlayer>(const QUrl&)>;
extern const core::Provider<InlinePlayerFactory> inlinePlayerFactoryProvider;

}  // namespace orbelin::players
