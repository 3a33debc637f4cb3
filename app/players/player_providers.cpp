/*
 * Builds the players as a chain of providers: the settings feed a factory of controllers, and the
 * voice and inline factories wrap what that factory makes in their own player types. Each factory
 * captures what it needs when its provider is evaluated, so a later call needs little more than a
 * link. A voice player gets the default options, while an inline one mixes its audio with other
 * sound.
 */
#include "players/player_providers.h"

#include "core/base/build_settings.h"
#include "players/media_playback.h"

namespace orbelin::players {

const core::Provider<PlayerSettings> playerSettingsProvider{
    "playerSettings", [](core::Ref&) {
        auto settings = std::make_shared<PlayerSettings>();
        // Development builds trust the dev server's CA and may stream from it over loopback.
        settings->tlsCaFile = core::build::devCaFile();
        // The CA path is the only switch: a non-empty one allows plain http to loopback, an empty
        // one leaves it refused.
        settings->allowLoopbackHttp = !settings->tlsCaFile.isEmpty();
        return settings;
    }};

const core::Provider<PlayerControllerFactory> playerControllerFactoryProvider{
    "playerControllerFactory", [](core::Ref& ref) {
        auto library = ref.read(players::mediaPlaybackProvider);
        const PlayerSettings settings = *ref.read(playerSettingsProvider);
        return std::make_shared<PlayerControllerFactory>(
            [library, settings](const QUrl& url, const PlayerOptions& options) {
                return std::make_unique<VideoPlayerController>(library, settings, url, options);
            });
    }};

const core::Provider<VoicePlayerFactory> voicePlayerFactoryProvider{
    "voicePlayerFactory", [](core::Ref& ref) {
        const PlayerControllerFactory make = *ref.read(playerControllerFactoryProvider);
        return std::make_shared<VoicePlayerFactory>([make](const QUrl& url) {
            return std::make_shared<MediaPlayerAdapter>(make(url, PlayerOptions{}));
        });
    }};

const core::Provider<InlinePlayerFactory> inlinePlayerFactoryProvider{
    "inlinePlayerFactory", [](core::Ref& ref) {
        const PlayerControllerFactory make = *ref.read(playerControllerFactoryProvider);
        return std::make_shared<InlinePlayerFactory>([make](const QUrl& url) {
            PlayerOptions options;
            options.mixWithOthers = true;
            options.allowBackgroundPlayback = false;
            return std::make_shared<InlineVideoPlayer>(make(url, options));
        });
    }};

}  // namespace orbelin::players
