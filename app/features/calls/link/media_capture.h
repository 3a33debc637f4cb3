#pragma once

#include "core/base/json.h"
#include "core/runtime/async/task_scope.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace orbelin::core {
class Clock;
}

namespace orbelin::calls {

// The user or the system refused the microphone or camera.
class MediaPermissionDenied : public std::runtime_error {
public:
    MediaPermissionDenied() : std::runtime_error("media permission denied") {}
};

// The device request did not answer within the capture limit.
class MediaCaptureTimeout : public std::runtime_error {
public:
    MediaCaptureTimeout() : std::runtime_error("media capture timed out") {}
};

// A local stream as the media engine hands it out.
class LocalMediaStream {
public:
    virtual ~LocalMediaStream() = default;
    // Stops every track and releases the devices.
    virtual void stop() = 0;
};

// The engine's get-user-media request.
class MediaDevices {
public:
    virtual ~MediaDevices() = default;
    virtual QCoro::Task<std::shared_ptr<LocalMediaStream>> getUserMedia(core::Json constraints) = 0;
};

// The call constraints: echo, noise and gain processing always; for video 1280x720 at 24
// fps as ideals so that any camera opens.
core::Json callMediaConstraints(bool video);

// Device access with a time limit. A stream that arrives after the limit is stopped at once;
// an error whose text holds "NotAllowedError" (any case) becomes MediaPermissionDenied.
class MediaCapture {
public:
    static constexpr std::chrono::seconds kLimit{30};

    MediaCapture(MediaDevices& devices, core::Clock& clock);
    ~MediaCapture();

    QCoro::Task<std::shared_ptr<LocalMediaStream>> open(core::Json constraints);
    int lateStreamsStopped() const { return *lateStopped_; }

private:
    MediaDevices& devices_;
    core::Clock& clock_;
    std::shared_ptr<int> lateStopped_ = std::make_shared<int>(0);
    core::TaskScope tasks_;  // last: goes first
};

}  // namespace orbelin::calls
