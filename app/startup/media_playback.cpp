/*
 * Loads libmpv at run time, checks its client API and hands out its symbols. mediaPlaybackInit
 * returns a backend only after every check has passed, so resolve() works on a loaded library.
 */
#include "startup/media_playback.h"

#include "core/base/error_type.h"
#include "core/base/log.h"

#include <QtCore/QLibrary>

#include <clocale>

namespace orbelin::core {

struct MediaPlaybackBackend::Impl {
    QLibrary library;
};

// Defaulted here, where Impl is complete, as the unique_ptr in the header needs for deletion.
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

std::unique_ptr<MediaPlaybackBackend> mediaPlaybackInit(const QString& libraryName) {
    // libmpv refuses to create players unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    // Plain `new`, because the constructor is private and make_unique is no friend.
    std::unique_ptr<MediaPlaybackBackend> backend(new MediaPlaybackBackend);
    backend->impl_ = std::make_unique<MediaPlaybackBackend::Impl>();
    QLibrary& library = backend->impl_->library;
    if (libraryName.isEmpty()) {
        // The version picks the file name on Unix, for example libmpv.so.2 on Linux; the Windows
        // name already contains it.
        library.setFileNameAndVersion(defaultLibraryName(), 2);
    } else {
        library.setFileName(libraryName);
    }
    try {
        if (!library.load()) {
            throw MediaPlaybackError("media player library not loaded");
        }
        using VersionFn = unsigned long (*)();
        auto version = reinterpret_cast<VersionFn>(library.resolve("mpv_client_api_version"));
        if (!version) {
            throw MediaPlaybackError("media player library has no client API");
        }
        backend->apiVersion_ = version();
        // The major version sits above the low 16 bits: 0x20003 >> 16 is 2 and passes, 0x10065 >>
        // 16 is 1 and is refused.
        if ((backend->apiVersion_ >> 16) != 2) {
            throw MediaPlaybackError("media player client API 2 required");
        }
    } catch (const MediaPlaybackError& error) {
        logFailure(lcStartup, QStringLiteral("media playback not initialised"), error);
        throw;
    }
    return backend;
}

}  // namespace orbelin::core
