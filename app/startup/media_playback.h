#pragma once

#include <QtCore/QString>

#include <memory>
#include <stdexcept>

namespace orbelin::core {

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
    MediaPlaybackBackend() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    unsigned long apiVersion_ = 0;
};

// Loads libmpv (or the named library) and checks its client API major version (2). A
// failure is written to the debug log and thrown as MediaPlaybackError.
std::unique_ptr<MediaPlaybackBackend> mediaPlaybackInit(const QString& libraryName = {});

}  // namespace orbelin::core
