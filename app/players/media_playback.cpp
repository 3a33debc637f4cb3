/*
 * Loads the libmpv library, checks its client API and hands out its functions by name. The work is
 * split in two: unloaded() sets the locale and the library's name, and open() does the slow load,
 * so that the second half can run on a pool thread. The loader keeps the load as a shared future,
 * which load() fills from a worker and loadNow() fills with a finished result. Whichever of the
 * two comes first decides how the library is loaded, and backend() reads the result without
 * waiting.
 */
#include "players/media_playback.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "platform/adapters/worker_task.h"

#include <QtCore/QLibrary>

#include <clocale>

namespace orbelin::players {

struct MediaPlaybackBackend::Impl {
    QLibrary library;
};

// Defined here, where Impl is complete. QLibrary's destructor does not unload, so destroying a
// backend leaves the library mapped in the process.
MediaPlaybackBackend::~MediaPlaybackBackend() = default;

QString MediaPlaybackBackend::libraryPath() const {
    return impl_->library.fileName();
}

void* MediaPlaybackBackend::resolve(const char* symbol) const {
    return reinterpret_cast<void*>(impl_->library.resolve(symbol));
}

namespace {

QString defaultLibraryName() {
#ifdef _WIN32
    return QStringLiteral("libmpv-2");
#else
    return QStringLiteral("mpv");
#endif
}

}  // namespace

std::unique_ptr<MediaPlaybackBackend> MediaPlaybackBackend::unloaded(const QString& libraryName) {
    // libmpv refuses to create players unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    std::unique_ptr<MediaPlaybackBackend> backend(new MediaPlaybackBackend);
    backend->impl_ = std::make_unique<MediaPlaybackBackend::Impl>();
    QLibrary& library = backend->impl_->library;
    if (libraryName.isEmpty()) {
        // The 2 becomes part of the file name where the platform has versioned names, as in
        // libmpv.so.2 on Linux. Windows ignores it, which is why the default name there carries
        // the number itself.
        library.setFileNameAndVersion(defaultLibraryName(), 2);
    } else {
        library.setFileName(libraryName);
    }
    return backend;
}

// Safe on a pool thread: QLibrary loads under its own lock and nothing else is touched.
void MediaPlaybackBackend::open() {
    QLibrary& library = impl_->library;
    if (!library.load()) {
        throw MediaPlaybackError("media player library not loaded");
    }
    using VersionFn = unsigned long (*)();
    auto version = reinterpret_cast<VersionFn>(library.resolve("mpv_client_api_version"));
    if (!version) {
        throw MediaPlaybackError("media player library has no client API");
    }
    apiVersion_ = version();
    // The major version sits above the low 16 bits: 0x20003 gives 2 and passes, 0x1006D gives 1
    // and is refused.
    if ((apiVersion_ >> 16) != 2) {
        throw MediaPlaybackError("media player client API 2 required");
    }
}

std::unique_ptr<MediaPlaybackBackend> mediaPlaybackInit(const QString& libraryName) {
    std::unique_ptr<MediaPlaybackBackend> backend = MediaPlaybackBackend::unloaded(libraryName);
    try {
        backend->open();
    } catch (const MediaPlaybackError& error) {
        core::logFailure(lcStartup, QStringLiteral("media playback not initialised"), error);
        throw;
    }
    return backend;
}

QCoro::Task<std::shared_ptr<MediaPlaybackBackend>> MediaPlaybackLoader::openInWorker(
    std::shared_ptr<MediaPlaybackBackend> backend) {
    try {
        // The closure holds its own reference, so the backend outlives the pool thread's work even
        // if nobody waits for the result any more.
        auto work = [backend] {
            backend->open();
        };
        co_await platform::runInWorker(std::move(work));
    } catch (const MediaPlaybackError& error) {
        core::logFailure(lcStartup, QStringLiteral("media playback not initialised"), error);
        throw;
    }
    co_return backend;
}

namespace {

QCoro::Task<std::shared_ptr<MediaPlaybackBackend>> alreadyLoaded(
    std::shared_ptr<MediaPlaybackBackend> backend) {
    co_return backend;
}

}  // namespace

MediaPlaybackLoader::MediaPlaybackLoader(QString libraryName)
    : libraryName_(std::move(libraryName)) {}

MediaPlaybackLoader::~MediaPlaybackLoader() = default;

QCoro::Task<std::shared_ptr<MediaPlaybackBackend>> MediaPlaybackLoader::load() {
    if (!loading_.isValid()) {
        // The locale and the library object are set up here, on the caller's thread.
        std::shared_ptr<MediaPlaybackBackend> backend =
            MediaPlaybackBackend::unloaded(libraryName_);
        loading_ = core::SharedFuture<std::shared_ptr<MediaPlaybackBackend>>::fromTask(
            openInWorker(std::move(backend)));
    }
    // A copy in the coroutine's own frame, so the wait does not go through the loader's member.
    const core::SharedFuture<std::shared_ptr<MediaPlaybackBackend>> loading = loading_;
    co_return co_await loading;
}

void MediaPlaybackLoader::loadNow() {
    if (!loading_.isValid()) {
        // A failure throws before loading_ is set, so a later load() or loadNow() makes a fresh
        // attempt.
        std::shared_ptr<MediaPlaybackBackend> backend = mediaPlaybackInit(libraryName_);
        loading_ = core::SharedFuture<std::shared_ptr<MediaPlaybackBackend>>::fromTask(
            alreadyLoaded(std::move(backend)));
    }
}

std::shared_ptr<MediaPlaybackBackend> MediaPlaybackLoader::backend() const {
    if (!loading_.isDone()) {
        return nullptr;
    }
    // A failed load is done too, and its result() throws; callers of this getter see null for it,
    // the same as for a load still running.
    try {
        return loading_.result();
    } catch (const MediaPlaybackError&) {
        return nullptr;
    }
}

const core::Provider<MediaPlaybackLoader> mediaPlaybackProvider{
    "mediaPlayback", [](core::Ref&) {
        return std::make_shared<MediaPlaybackLoader>();
    }};

}  // namespace orbelin::players
