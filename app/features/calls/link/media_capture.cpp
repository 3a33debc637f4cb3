/*
 * Builds the constraints of a call's device request and runs that request against a time limit.
 * MediaCapture::open starts two tasks sharing one outcome, the request and the limit, and the
 * first to settle it decides what the caller gets. A stream that loses the race is stopped here,
 * since no caller will receive it.
 */
#include "features/calls/link/media_capture.h"

#include "core/base/async/one_shot.h"
#include "core/base/clock.h"
#include "features/calls/calls_log.h"

namespace orbelin::calls {

using core::Json;

Json callMediaConstraints(bool video) {
    Json constraints{
        {"audio",
         {{"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}}}};
    if (video) {
        constraints["video"] = Json{{"facingMode", "user"},
                                    {"width", {{"ideal", 1280}}},
                                    {"height", {{"ideal", 720}}},
                                    {"frameRate", {{"ideal", 24}}}};
    } else {
        // Written out as false, so the key is present in audio calls too.
        constraints["video"] = false;
    }
    return constraints;
}

MediaCapture::MediaCapture(MediaDevices& devices, core::Clock& clock)
    : devices_(devices), clock_(clock), tasks_(QStringLiteral("MediaCapture"), lcCalls) {}

MediaCapture::~MediaCapture() = default;

namespace {

bool isPermissionError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MediaPermissionDenied&) {
        return true;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what()).toLower().contains(QLatin1String("notallowederror"));
    } catch (...) {
        return false;
    }
}

}  // namespace

QCoro::Task<std::shared_ptr<LocalMediaStream>> MediaCapture::open(Json constraints) {
    using Stream = std::shared_ptr<LocalMediaStream>;
    core::OneShot<Stream> outcome;
    // Shared by both tasks, as are the outcome and the counter, so they do not depend on the frame
    // of open().
    auto late = std::make_shared<bool>(false);
    const core::CancelTokenPtr limitStop = core::CancelToken::create();
    tasks_.start(
        QStringLiteral("media request"),
        [this, outcome, late, constraints, counter = lateStopped_]() mutable -> QCoro::Task<void> {
            try {
                Stream stream = co_await devices_.getUserMedia(constraints);
                // Refused by setValue means the outcome was already settled. The stream must then
                // be stopped, or the microphone and camera would stay in use with no owner.
                if (*late || !outcome.setValue(stream)) {
                    if (stream) {
                        stream->stop();
                    }
                    ++*counter;
                }
            } catch (...) {
                outcome.setError(std::current_exception());  // late: ignored
            }
        });
    tasks_.start(QStringLiteral("media limit"),
                 [this, outcome, late, limitStop]() mutable -> QCoro::Task<void> {
                     const auto guard = tasks_.guard();
                     // The guard is checked after the sleep because the scope may have ended
                     // meanwhile. If the request settles after 5 seconds, the sleep is cancelled
                     // instead of running on to 30.
                     if (co_await core::sleepFor(clock_, kLimit, limitStop) && guard) {
                         if (!outcome.isSet()) {
                             *late = true;
                             outcome.setError(std::make_exception_ptr(MediaCaptureTimeout()));
                         }
                     }
                 });
    co_await outcome.settled();
    limitStop->cancel(QStringLiteral("media request settled"));
    try {
        co_return outcome.result();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isPermissionError(error)) {
            throw MediaPermissionDenied();
        }
        // Rethrows the error unchanged, so a MediaCaptureTimeout reaches the caller with its own
        // type.
        throw;
    }
}

}  // namespace orbelin::calls
