/*
 * Plays one remote clip through libmpv and mirrors the library's state into state_ for listeners
 * to read. initialize() loads the library, binds its functions, configures a handle and starts the
 * file, then waits on a one-shot. The library's wakeups queue drainEvents() on this object's
 * thread, which folds the events into state_, tells the listeners and only then settles that
 * one-shot. Speed, volume and looping are kept in state_ as well, so values set before the open
 * become options of the new handle. A renderer can be attached once the handle exists and has to
 * be freed before the handle ends; dispose() keeps that order and leaves the slow shutdown to a
 * pool thread.
 */
#include "players/player_controller.h"

#include "core/api/http_client.h"
#include "core/base/async/one_shot.h"
#include "core/base/log.h"
#include "players/media_playback.h"

#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <cmath>

namespace orbelin::players {

namespace {

// The entry points of the loaded library; the library stays loaded while `backend` lives.
struct MpvApi {
    // Copies of this table share the backend, so a copy taken to another thread keeps it alive for
    // as long as its pointers are used.
    std::shared_ptr<players::MediaPlaybackBackend> backend;
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_set_property) setProperty = nullptr;
    decltype(&mpv_get_property) getProperty = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_error_string) errorString = nullptr;
    decltype(&mpv_render_context_create) renderCreate = nullptr;
    decltype(&mpv_render_context_free) renderFree = nullptr;
    decltype(&mpv_render_context_render) render = nullptr;
    decltype(&mpv_render_context_set_update_callback) renderSetUpdate = nullptr;
    decltype(&mpv_render_context_update) renderUpdate = nullptr;
};

// The pointer type comes from the slot, which is declared from libmpv's own header; the name
// string has to match that slot, as nothing else ties the two together.
template <typename Fn>
void bind(const players::MediaPlaybackBackend& backend, Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(backend.resolve(name));
    if (!slot) {
        throw players::MediaPlaybackError("media player library lacks a function");
    }
}

MpvApi bindApi(std::shared_ptr<players::MediaPlaybackBackend> backend) {
    MpvApi api;
    bind(*backend, api.create, "mpv_create");
    bind(*backend, api.initialize, "mpv_initialize");
    bind(*backend, api.setOptionString, "mpv_set_option_string");
    bind(*backend, api.setProperty, "mpv_set_property");
    bind(*backend, api.getProperty, "mpv_get_property");
    bind(*backend, api.observeProperty, "mpv_observe_property");
    bind(*backend, api.command, "mpv_command");
    bind(*backend, api.waitEvent, "mpv_wait_event");
    bind(*backend, api.setWakeupCallback, "mpv_set_wakeup_callback");
    bind(*backend, api.terminateDestroy, "mpv_terminate_destroy");
    bind(*backend, api.errorString, "mpv_error_string");
    bind(*backend, api.renderCreate, "mpv_render_context_create");
    bind(*backend, api.renderFree, "mpv_render_context_free");
    bind(*backend, api.render, "mpv_render_context_render");
    bind(*backend, api.renderSetUpdate, "mpv_render_context_set_update_callback");
    bind(*backend, api.renderUpdate, "mpv_render_context_update");
    // Moved last, because each bind() above still reads through it.
    api.backend = std::move(backend);
    return api;
}

// Tags given to the library with each observed property; they come back as reply_userdata and
// select the case in drainEvents().
enum Observed : std::uint64_t { obsPause = 1, obsEof, obsTimePos, obsDuration };

// Only network streams: no local files, no pipes, no subprocesses, whatever a clip names.
QByteArray protocolWhitelist(bool allowHttp) {
    // The brackets keep the commas inside one value; without them the option parser would split
    // the list into separate entries. tls and tcp are listed because https runs on top of them.
    return allowHttp ? QByteArrayLiteral("protocol_whitelist=[http,https,tls,tcp]")
                     : QByteArrayLiteral("protocol_whitelist=[https,tls,tcp]");
}

}  // namespace

struct VideoPlayerController::Native {
    MpvApi api;
    mpv_handle* handle = nullptr;
    mpv_render_context* render = nullptr;
    std::function<void()> onFrame;
    std::function<void()> releaseHook;
    core::OneShot<void> opened;
    // Matches the "pause" option set at the open, so the clip does not count as playing before the
    // library has reported anything.
    bool paused = true;
    bool eof = false;
    bool started = false;     // the library began opening a file
    bool drawsVideo = false;  // through the render API (else the configured output)

    // Restarts the video chain on the named output (the track stays the same).
    void switchVideoOutput(const char* output) const {
        setString("vo", output);
        int64_t track = 0;
        // With no video track selected there is no chain to restart, and the new output is used
        // when a track is selected later.
        if (api.getProperty(handle, "vid", MPV_FORMAT_INT64, &track) < 0 || track <= 0) {
            return;
        }
        // Deselecting the track tears down the running output; selecting the same number again
        // builds the chain on the output named above.
        setString("vid", "no");
        api.setProperty(handle, "vid", MPV_FORMAT_INT64, &track);
    }

    void setFlag(const char* name, bool value) const {
        // The library's flag format is an int, so a bool's address must not be passed.
        int flag = value ? 1 : 0;
        api.setProperty(handle, name, MPV_FORMAT_FLAG, &flag);
    }
    void setDouble(const char* name, double value) const {
        api.setProperty(handle, name, MPV_FORMAT_DOUBLE, &value);
    }
    void setString(const char* name, const char* value) const {
        // For the string format the library expects a pointer to the char pointer, hence the
        // address of the parameter.
        api.setProperty(handle, name, MPV_FORMAT_STRING, &value);
    }
    std::optional<double> getDouble(const char* name) const {
        double value = 0;
        if (api.getProperty(handle, name, MPV_FORMAT_DOUBLE, &value) < 0) {
            return std::nullopt;
        }
        return value;
    }
    std::optional<qint64> getInt(const char* name) const {
        int64_t value = 0;
        if (api.getProperty(handle, name, MPV_FORMAT_INT64, &value) < 0) {
            return std::nullopt;
        }
        return value;
    }
    int run(std::initializer_list<const char*> args) const {
        std::vector<const char*> argv(args);
        // The command array has to end with a null pointer, which callers therefore leave out.
        argv.push_back(nullptr);
        return api.command(handle, argv.data());
    }
};

VideoPlayerController::VideoPlayerController(std::shared_ptr<players::MediaPlaybackLoader> library,
                                             PlayerSettings settings, QUrl url,
                                             PlayerOptions options, QObject* parent)
    : QObject(parent)
    , library_(std::move(library))
    , settings_(std::move(settings))
    , url_(std::move(url))
    , options_(options) {}

VideoPlayerController::~VideoPlayerController() {
    *alive_ = false;
    // Coroutines and a running notifyListeners() hold alive_ and have been told by now that this
    // object is going. After an earlier dispose() the call returns at once.
    dispose();
}

// In the coroutine methods this throw ends up in the returned task, so callers meet it when they
// await.
void VideoPlayerController::requireUsable() const {
    if (disposed_) {
        throw PlayerError("player disposed");
    }
}

QCoro::Task<void> VideoPlayerController::initialize() {
    requireUsable();
    if (state_.initialized) {
        co_return;
    }
    // A second call during an open is refused rather than joined to the first, while a call after
    // a successful open returns at once.
    if (initializing_) {
        throw PlayerError("player already opening");
    }
    if (!state_.errorText.isEmpty()) {
        // A failed player is replaced, not reopened.
        throw PlayerError(state_.errorText.toStdString());
    }
    // Checked before the library is loaded or a handle made, so a refused link costs no native
    // work and makes no connection.
    if (!core::isAllowedRemoteUrl(url_, settings_.allowLoopbackHttp)) {
        fail(QStringLiteral("link refused"));
        throw PlayerUrlRefused("only https links are played");
    }
    initializing_ = true;
    // This object may be deleted during either wait below. The shared flag survives it and has to
    // be read before members are touched.
    const std::shared_ptr<bool> alive = alive_;
    std::shared_ptr<players::MediaPlaybackBackend> backend;
    try {
        backend = co_await library_->load();
    } catch (const players::MediaPlaybackError&) {
        if (*alive) {
            initializing_ = false;
            fail(QStringLiteral("media player library not loaded"));
        }
        throw;
    }
    if (!*alive || disposed_) {
        throw PlayerError("player disposed");
    }
    try {
        // Stored in the member before openNative() runs: if that throws halfway, the handle
        // already made stays where dispose() finds and ends it.
        native_ = std::make_unique<Native>();
        native_->api = bindApi(std::move(backend));
        openNative();
    } catch (const std::exception& error) {
        initializing_ = false;
        fail(QString::fromUtf8(error.what()));
        throw;
    }
    // A copy, because dispose() destroys Native while this coroutine may still be waiting on the
    // one-shot.
    const core::OneShot<void> opened = native_->opened;
    try {
        co_await opened;
    } catch (...) {
        if (*alive) {
            initializing_ = false;
        }
        throw;
    }
    if (!*alive) {
        throw PlayerError("player disposed");
    }
    initializing_ = false;
}

// Builds the handle in a fixed order: options first, then initialisation, property observation,
// the wakeup callback and last the file, so no event of the file comes before there is a way to
// hear of it. Each failing step throws, and initialize() turns that into the player's error state.
void VideoPlayerController::openNative() {
    Native& n = *native_;
    const MpvApi& api = n.api;
    n.handle = api.create();
    if (!n.handle) {
        throw PlayerError("player not created");
    }
    // Safety first: none of these may be dropped, or the clip could reach further than
    // its own bytes (scripts, config files, helper programs, local files).
    const auto require = [&](const char* name, const QByteArray& value) {
        if (api.setOptionString(n.handle, name, value.constData()) < 0) {
            throw PlayerError("player option refused");
        }
    };
    require("config", "no");
    require("load-scripts", "no");
    require("ytdl", "no");
    require("input-default-bindings", "no");
    require("input-vo-keyboard", "no");
    require("osc", "no");
    require("terminal", "no");
    require("sub-auto", "no");
    require("audio-file-auto", "no");
    require("load-unsafe-playlists", "no");
    require("demuxer-lavf-o", protocolWhitelist(settings_.allowLoopbackHttp));
    require("stream-lavf-o", protocolWhitelist(settings_.allowLoopbackHttp));
    require("tls-verify", "yes");
    if (!settings_.tlsCaFile.isEmpty()) {
        require("tls-ca-file", settings_.tlsCaFile.toUtf8());
    }
    // In seconds.
    require("network-timeout", "20");
    // Keeps the core running without a file, so a failed open ends in events that drainEvents()
    // can read instead of a shutdown.
    require("idle", "yes");
    // At its end the file stays open on the last frame, and eof-reached turns true. Completion is
    // read from that property, and play() can seek back without opening the link again.
    require("keep-open", "yes");
    // The opened clip waits for play().
    require("pause", "yes");
    require("hwdec", "no");
    // The render API cannot start a video output before the surface's context exists: a
    // drawn player decodes into the null output until a surface attaches, and back after.
    n.drawsVideo = settings_.videoOutput == QLatin1String("libmpv");
    require("vo", n.drawsVideo ? QByteArrayLiteral("null") : settings_.videoOutput.toUtf8());
    if (!settings_.audioOutput.isEmpty()) {
        require("ao", settings_.audioOutput.toUtf8());
    }
    // The library counts volume in percent: 0.5 in state_ becomes "50". Like speed and looping,
    // this carries over what was set before the handle existed.
    require("volume", QByteArray::number(std::lround(state_.volume * 100)));
    require("speed", QByteArray::number(state_.speed));
    require("loop-file", state_.looping ? "inf" : "no");
    if (api.initialize(n.handle) < 0) {
        throw PlayerError("player not initialised");
    }
    api.observeProperty(n.handle, obsPause, "pause", MPV_FORMAT_FLAG);
    api.observeProperty(n.handle, obsEof, "eof-reached", MPV_FORMAT_FLAG);
    api.observeProperty(n.handle, obsTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    api.observeProperty(n.handle, obsDuration, "duration", MPV_FORMAT_DOUBLE);
    // The library calls this on its own thread: only a queued call crosses to ours. A call
    // queued for a controller that went away is dropped by Qt.
    api.setWakeupCallback(
        n.handle,
        [](void* context) {
            QMetaObject::invokeMethod(static_cast<VideoPlayerController*>(context),
                                      &VideoPlayerController::drainEvents, Qt::QueuedConnection);
        },
        this);
    const QByteArray url = url_.toEncoded();
    // Success only means the command was accepted. Whether the link can be opened comes later as
    // an event, and the one-shot in initialize() waits for that.
    if (n.run({"loadfile", url.constData()}) < 0) {
        throw PlayerError("player refused the link");
    }
}

// Turns the library's queued events into state_, then works out playing and completed from the
// result. Wakeups that arrive after dispose() find no native player and do nothing.
void VideoPlayerController::drainEvents() {
    if (!native_ || !native_->handle) {
        return;
    }
    Native& n = *native_;
    bool changed = false;
    // The open's outcome is settled after the loop: its waiter may dispose this player.
    bool opened = false;
    std::exception_ptr openFailure;
    for (;;) {
        // A timeout of 0 returns at once. One wakeup can stand for several events, so the queue is
        // read until it is empty.
        mpv_event* event = n.api.waitEvent(n.handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE) {
            break;
        }
        switch (event->event_id) {
            case MPV_EVENT_FILE_LOADED: {
                state_.initialized = true;
                state_.errorText.clear();
                const auto width = n.getInt("width");
                const auto height = n.getInt("height");
                // A height of 0 would divide by zero, so the ratio then keeps its former value
                // unless the container's size helps. A 640 by 480 clip gives about 1.33.
                if (width && height && *height > 0) {
                    state_.aspectRatio = double(*width) / double(*height);
                } else {
                    // Without video decoding yet: the size the container announces.
                    const auto w = n.getInt("track-list/0/demux-w");
                    const auto h = n.getInt("track-list/0/demux-h");
                    if (w && h && *h > 0) {
                        state_.aspectRatio = double(*w) / double(*h);
                    }
                }
                if (auto duration = n.getDouble("duration")) {
                    // Seconds to whole milliseconds, rounded: 12.3456 becomes 12346.
                    state_.durationMs = std::llround(*duration * 1000);
                }
                changed = true;
                opened = true;
                break;
            }
            case MPV_EVENT_START_FILE:
                // A fresh handle is idle before its first file too; this flag keeps that early
                // idle event from counting as a failed open.
                n.started = true;
                break;
            case MPV_EVENT_END_FILE: {
                const auto* end = static_cast<mpv_event_end_file*>(event->data);
                // An error counts even after a successful open, for instance when the stream
                // breaks during playback.
                if (end->reason == MPV_END_FILE_REASON_ERROR) {
                    const QString text = QString::fromUtf8(n.api.errorString(end->error));
                    openFailure =
                        failOpen(text.isEmpty() ? QStringLiteral("playback failed") : text);
                    changed = true;
                } else if (end->reason != MPV_END_FILE_REASON_REDIRECT && !state_.initialized) {
                    // A redirect means the link was a playlist whose entries follow, so it is no
                    // failure. Other endings count only before the clip was ready.
                    openFailure = failOpen(QStringLiteral("nothing playable"));
                    changed = true;
                }
                break;
            }
            case MPV_EVENT_IDLE:
                // A playlist whose entries were all refused leaves the player idle.
                if (n.started && !state_.initialized) {
                    openFailure = failOpen(QStringLiteral("nothing playable"));
                    changed = true;
                }
                break;
            case MPV_EVENT_PROPERTY_CHANGE: {
                const auto* property = static_cast<mpv_event_property*>(event->data);
                // A property that is unavailable at the moment arrives without a value. The two
                // flags then read as false, while position and duration keep their last values.
                const bool has = property->format != MPV_FORMAT_NONE && property->data;
                switch (event->reply_userdata) {
                    case obsPause:
                        n.paused = has && *static_cast<int*>(property->data) != 0;
                        break;
                    case obsEof:
                        n.eof = has && *static_cast<int*>(property->data) != 0;
                        break;
                    case obsTimePos:
                        if (has) {
                            state_.positionMs =
                                std::llround(*static_cast<double*>(property->data) * 1000);
                        }
                        break;
                    case obsDuration:
                        if (has) {
                            state_.durationMs =
                                std::llround(*static_cast<double*>(property->data) * 1000);
                        }
                        break;
                    default:
                        break;
                }
                changed = true;
                break;
            }
            case MPV_EVENT_SHUTDOWN:
                openFailure = std::make_exception_ptr(PlayerError("player shut down"));
                break;
            default:
                break;
        }
    }
    // A looping clip is not reported as completed, whatever its end flag says. With eof true and
    // looping off, completed becomes true and playing false, also when the pause flag is unset.
    const bool completed = state_.initialized && n.eof && !state_.looping;
    const bool playing = state_.initialized && !n.paused && !n.eof && state_.errorText.isEmpty();
    if (completed != state_.completed || playing != state_.playing) {
        state_.completed = completed;
        state_.playing = playing;
        changed = true;
    }
    // Copied before the listeners run, since one of them may dispose this player and with it
    // Native.
    core::OneShot<void> open = n.opened;
    if (changed) {
        // A listener may dispose or delete this player: nothing of it is used after.
        notifyListeners();
    }
    // When one batch holds both a loaded file and a failure, the waiter gets the failure.
    if (openFailure) {
        open.setError(openFailure);
    } else if (opened) {
        open.setValue();
    }
}

// Records a failure found while events are being read, without telling listeners, as drainEvents()
// does that once for the whole batch. The first error text stays in state_, while the returned
// exception carries the new one.
std::exception_ptr VideoPlayerController::failOpen(const QString& text) {
    if (state_.errorText.isEmpty()) {
        state_.errorText = text;
    }
    state_.playing = false;
    return std::make_exception_ptr(PlayerError(text.toStdString()));
}

// Works from a snapshot of ids, so the listener table may change during the round. Listeners added
// meanwhile wait for the next round, and the changed() signal comes after the listeners.
void VideoPlayerController::notifyListeners() {
    const std::shared_ptr<bool> alive = alive_;
    // A listener may remove itself or others, or dispose the player.
    std::vector<PlayerListenerId> ids;
    ids.reserve(listeners_.size());
    for (const auto& entry : listeners_) {
        ids.push_back(entry.first);
    }
    for (PlayerListenerId id : ids) {
        if (!*alive) {
            return;
        }
        // Looked up again because an earlier listener may have removed this one; after a dispose()
        // the table is empty and the rest are skipped.
        auto found = listeners_.find(id);
        if (found != listeners_.end()) {
            // Called through a copy, since a listener that removes itself would otherwise destroy
            // the function while it runs.
            auto listener = found->second;
            listener();
        }
    }
    if (*alive) {
        Q_EMIT changed();
    }
}

// For failures outside the event loop: it replaces the error text and tells the listeners at once,
// so callers clear initializing_ beforehand.
void VideoPlayerController::fail(const QString& text) {
    state_.errorText = text;
    state_.playing = false;
    notifyListeners();
}

QCoro::Task<void> VideoPlayerController::play() {
    requireUsable();
    if (native_ && native_->handle) {
        // The finished file is held at its last frame, where clearing the pause alone would not
        // replay it, so it goes back to the start first.
        if (native_->eof) {
            native_->run({"seek", "0", "absolute"});
        }
        native_->setFlag("pause", false);
    }
    co_return;
}

QCoro::Task<void> VideoPlayerController::pause() {
    requireUsable();
    if (native_ && native_->handle) {
        native_->setFlag("pause", true);
    }
    co_return;
}

QCoro::Task<void> VideoPlayerController::seekTo(qint64 positionMs) {
    requireUsable();
    const qint64 target = std::max<qint64>(0, positionMs);
    if (native_ && native_->handle) {
        // Three decimals keep the milliseconds: 12345 becomes "12.345". The named array keeps the
        // text alive during the command, and "exact" asks for that position rather than a nearby
        // keyframe.
        const QByteArray seconds = QByteArray::number(double(target) / 1000.0, 'f', 3);
        native_->run({"seek", seconds.constData(), "absolute+exact"});
    }
    // Written at once, so readers see the target before the library reports a new position. A
    // negative request has become 0.
    state_.positionMs = target;
    co_return;
}

QCoro::Task<void> VideoPlayerController::setSpeed(double rate) {
    requireUsable();
    // Written as a negation so that NaN, which fails every comparison, is refused too; the second
    // test refuses infinity.
    if (!(rate > 0) || !std::isfinite(rate)) {
        throw PlayerError("speed must be above 0");
    }
    state_.speed = rate;
    if (native_ && native_->handle) {
        native_->setDouble("speed", rate);
    }
    co_return;
}

QCoro::Task<void> VideoPlayerController::setVolume(double volume) {
    requireUsable();
    // Out-of-range values are clamped rather than refused: 1.4 becomes 1.0 and reaches the library
    // as 100. NaN and infinities become 0, that is, silence.
    state_.volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    if (native_ && native_->handle) {
        native_->setDouble("volume", state_.volume * 100);
    }
    co_return;
}

QCoro::Task<void> VideoPlayerController::setLooping(bool looping) {
    requireUsable();
    state_.looping = looping;
    if (native_ && native_->handle) {
        native_->setString("loop-file", looping ? "inf" : "no");
    }
    co_return;
}

PlayerListenerId VideoPlayerController::addListener(std::function<void()> listener) {
    // Ids count upwards and are not handed out again after a removal, so a stale id does not
    // remove a newer listener.
    const PlayerListenerId id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void VideoPlayerController::removeListener(PlayerListenerId id) {
    listeners_.erase(id);
}

// Ends the player in the order the library needs: listeners, then the renderer, then the waiting
// open, then the handle. Repeated calls do nothing.
void VideoPlayerController::dispose() {
    if (disposed_) {
        return;
    }
    // Set first, so a nested call from the release hook returns at once.
    disposed_ = true;
    listeners_.clear();
    state_.playing = false;
    if (!native_) {
        return;
    }
    if (native_->render && native_->releaseHook) {
        // The surface makes its GL context current and calls releaseRenderer().
        auto hook = std::move(native_->releaseHook);
        // Run from a local, because releaseRenderer() clears the stored hook and would otherwise
        // destroy the function during its own call.
        hook();
    }
    // Taken out of the member, so later calls and queued wakeups see no native player while it is
    // being shut down.
    std::unique_ptr<Native> native = std::move(native_);
    if (native->render) {
        // No context to make current: the library drops its GL objects as best it can.
        native->api.renderFree(native->render);
        native->render = nullptr;
    }
    // Wakes an initialize() that is still waiting for the file; it ends with this error.
    native->opened.setError(std::make_exception_ptr(PlayerError("player disposed")));
    if (native->handle) {
        // The callback holds a raw pointer to this controller and has to be gone before the
        // controller is.
        native->api.setWakeupCallback(native->handle, nullptr, nullptr);
        // Stopping a network stream may wait for the socket: not on the UI thread.
        mpv_handle* handle = native->handle;
        // The copy goes with the pool task and holds the backend, so the function outlives both
        // Native and this controller.
        MpvApi api = native->api;
        QThreadPool::globalInstance()->start([handle, api] { api.terminateDestroy(handle); });
        native->handle = nullptr;
    }
}

// Expects the surface's GL context to be current, since the render context is created in it. It
// returns false until initialize() has made a handle, so a surface may have to try again later.
bool VideoPlayerController::attachRenderer(GlProcResolver getProcAddress, void* resolverContext,
                                           std::function<void()> onFrame,
                                           std::function<void()> releaseHook) {
    if (disposed_ || !native_ || !native_->handle) {
        return false;
    }
    Native& n = *native_;
    // The renderer in place keeps its own callbacks and the ones passed now are dropped; another
    // surface has to wait for releaseRenderer().
    if (n.render) {
        return true;
    }
    mpv_opengl_init_params gl{getProcAddress, resolverContext};
    // No advanced control: with it the core may wait for the render thread, which is this
    // (UI) thread, while this thread waits in a property call.
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (n.api.renderCreate(&n.render, n.handle, params) < 0) {
        n.render = nullptr;
        return false;
    }
    // Both are stored before the update callback is registered, because from then on another
    // thread may call onFrame.
    n.onFrame = std::move(onFrame);
    n.releaseHook = std::move(releaseHook);
    // The context pointer is Native's heap address, which stays the same when dispose() moves its
    // owner.
    n.api.renderSetUpdate(
        n.render,
        [](void* context) {
            // Any thread; the surface outlives this callback (it frees the context first).
            static_cast<Native*>(context)->onFrame();
        },
        &n);
    // The render context exists now, so the video can leave the null output it has been decoding
    // into.
    if (n.drawsVideo) {
        n.switchVideoOutput("libmpv");
    }
    return true;
}

bool VideoPlayerController::hasRenderer() const {
    return native_ && native_->render;
}

void VideoPlayerController::renderFrame(int framebufferObject, int width, int height, bool flipY) {
    if (!native_ || !native_->render) {
        return;
    }
    Native& n = *native_;
    // Acknowledges the pending update before drawing. Its answer is not used, so each call draws,
    // which also serves a surface that repaints without a new frame.
    n.api.renderUpdate(n.render);
    // The last field, the internal format, is 0 for unknown.
    mpv_opengl_fbo fbo{framebufferObject, width, height, 0};
    int flip = flipY ? 1 : 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    n.api.render(n.render, params);
}

// Has to run with the surface's GL context current, as the library deletes its GL objects here.
void VideoPlayerController::releaseRenderer() {
    if (!native_ || !native_->render) {
        return;
    }
    Native& n = *native_;
    // Video moves back to the null output while the render context still exists, so playback goes
    // on without a surface and a new one can attach later.
    if (n.handle && n.drawsVideo) {
        n.switchVideoOutput("null");
    }
    n.api.renderFree(n.render);
    // The callbacks are cleared after the context is freed, because until then the library may
    // still call onFrame from another thread.
    n.render = nullptr;
    n.onFrame = nullptr;
    n.releaseHook = nullptr;
}

}  // namespace orbelin::players
