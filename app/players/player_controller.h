#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace orbelin::players {

class MediaPlaybackLoader;

// A player that could not open its link, a refused link or a call on a disposed player.
class PlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The link is not one the players may open (only https, or http to loopback in
// development builds).
class PlayerUrlRefused : public PlayerError {
public:
    using PlayerError::PlayerError;
};

// How this process runs its players. The app renders video itself (`libmpv`); tests run
// without any output.
struct PlayerSettings {
    QString videoOutput = QStringLiteral("libmpv");
    QString audioOutput;  // empty: the library's default
    QString tlsCaFile;    // an extra CA file (the dev server's), empty: system store
    bool allowLoopbackHttp = false;
};

// Options of a network player. Both are phone settings: the desktop has no audio session
// to mix with and no background playback mode, so they change nothing here.
struct PlayerOptions {
    bool mixWithOthers = false;
    bool allowBackgroundPlayback = false;
};

// What a player shows of itself.
struct PlayerState {
    bool initialized = false;
    bool playing = false;
    bool completed = false;  // reached the end (never while looping)
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    double aspectRatio = 0;  // width / height, 0 without video
    QString errorText;       // empty without an error
    double volume = 1;       // 0..1
    double speed = 1;
    bool looping = false;
};

using PlayerListenerId = std::uint64_t;

// One libmpv player for one network link, on the UI thread. Nothing plays by itself: the
// player opens paused. Listeners run (on the UI thread) after every change of the state.
class VideoPlayerController : public QObject {
    Q_OBJECT
public:
    VideoPlayerController(std::shared_ptr<players::MediaPlaybackLoader> library,
                          PlayerSettings settings, QUrl url, PlayerOptions options = {},
                          QObject* parent = nullptr);
    ~VideoPlayerController() override;

    const QUrl& url() const { return url_; }
    const PlayerState& state() const { return state_; }
    bool isDisposed() const { return disposed_; }

    // Opens the link and reads its format: done once the clip is playable; throws
    // PlayerUrlRefused, PlayerError (with the library's error text) or
    // players::MediaPlaybackError. The error text stays in the state.
    QCoro::Task<void> initialize();
    // The operations below work before initialise too (the values are applied on open);
    // each throws PlayerError once the player is disposed.
    QCoro::Task<void> play();
    QCoro::Task<void> pause();
    QCoro::Task<void> seekTo(qint64 positionMs);
    QCoro::Task<void> setSpeed(double rate);
    QCoro::Task<void> setVolume(double volume);  // clamped to 0..1
    QCoro::Task<void> setLooping(bool looping);

    PlayerListenerId addListener(std::function<void()> listener);
    void removeListener(PlayerListenerId id);
    // Stops and releases the native player; a running initialise fails. Idempotent.
    void dispose();

    // The video surface's side (OpenGL render API). `getProcAddress` resolves GL functions
    // in the surface's current context; `onFrame` may be called on any thread. Returns false
    // when there is no native player yet (try again on the next change). Render and release
    // run with the surface's context current.
    using GlProcResolver = void* (*)(void* context, const char* name);
    bool attachRenderer(GlProcResolver getProcAddress, void* resolverContext,
                        std::function<void()> onFrame, std::function<void()> releaseHook);
    bool hasRenderer() const;
    void renderFrame(int framebufferObject, int width, int height, bool flipY);
    void releaseRenderer();

Q_SIGNALS:
    void changed();

private:
    struct Native;
    void requireUsable() const;
    void openNative();
    void drainEvents();
    void notifyListeners();
    void fail(const QString& text);
    std::exception_ptr failOpen(const QString& text);

    std::shared_ptr<players::MediaPlaybackLoader> library_;
    PlayerSettings settings_;
    QUrl url_;
    PlayerOptions options_;
    PlayerState state_;
    std::unique_ptr<Native> native_;
    std::map<PlayerListenerId, std::function<void()>> listeners_;
    PlayerListenerId nextListener_ = 1;
    bool disposed_ = false;
    bool initializing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orbelin::players
