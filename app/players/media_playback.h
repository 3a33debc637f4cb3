#pragma once

#include "core/runtime/async/shared_future.h"
#include "core/runtime/provider.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace orbelin::players {

class MediaPlaybackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The media player library (libmpv), loaded by name once per process and kept loaded; the
// media player adapter creates its players through it.
class MediaPlaybackBackend {
public:
    ~MediaPlaybackBackend();
    unsigned long clientApiVersion() const { return apiVersion_; }
    QString libraryPath() const;
    // Resolves a symbol of the loaded library (for the player adapter).
    void* resolve(const char* symbol) const;

private:
    friend std::unique_ptr<MediaPlaybackBackend> mediaPlaybackInit(const QString&);
    friend class MediaPlaybackLoader;
    MediaPlaybackBackend() = default;
    static std::unique_ptr<MediaPlaybackBackend> unloaded(const QString& libraryName);
    void open();  // throws MediaPlaybackError
    struct Impl;
    std::unique_ptr<Impl> impl_;
    unsigned long apiVersion_ = 0;
};

// Loads libmpv (or the named library) and checks its client API major version (2). A
// failure is written to the debug log and thrown as MediaPlaybackError.
std::unique_ptr<MediaPlaybackBackend> mediaPlaybackInit(const QString& libraryName = {});

// The same load on a pool thread, started by the first load() and shared by every caller:
// the app starts it after its first frame, so the library and the two hundred libraries it
// pulls in stay off the way to the first screen. A failure is logged as above.
class MediaPlaybackLoader {
public:
    explicit MediaPlaybackLoader(QString libraryName = {});
    ~MediaPlaybackLoader();
    MediaPlaybackLoader(const MediaPlaybackLoader&) = delete;
    MediaPlaybackLoader& operator=(const MediaPlaybackLoader&) = delete;

    // The loaded backend; throws MediaPlaybackError.
    QCoro::Task<std::shared_ptr<MediaPlaybackBackend>> load();
    // Loads on this thread instead, now (unless a load was started); throws as above.
    void loadNow();
    // Null until a load has succeeded.
    std::shared_ptr<MediaPlaybackBackend> backend() const;

private:
    static QCoro::Task<std::shared_ptr<MediaPlaybackBackend>> openInWorker(
        std::shared_ptr<MediaPlaybackBackend> backend);

    QString libraryName_;
    core::SharedFuture<std::shared_ptr<MediaPlaybackBackend>> loading_;
};

// The app's loader; the start-up puts in the one it made. The default loads libmpv on the
// first player's open.
extern const core::Provider<MediaPlaybackLoader> mediaPlaybackProvider;

}  // namespace orbelin::players
