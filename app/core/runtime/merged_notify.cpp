/*
 * Folds bursts of change requests into single emissions: the first schedules one callback on the
 * context's event loop, and later ones are absorbed until it runs or a flush emits early.
 */
#include "core/runtime/merged_notify.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

namespace orbelin::core {

MergedNotify::MergedNotify(QObject* context, std::function<void()> emit,
                           std::chrono::milliseconds spacing)
    : context_(context)
    , emit_(std::make_shared<std::function<void()>>(std::move(emit)))
    , spacing_(spacing) {}

MergedNotify::~MergedNotify() {
    // A posted emission still in the queue finds nothing to call.
    *emit_ = nullptr;
}

void MergedNotify::notifyLater() {
    if (state_->pending) {
        return;
    }
    state_->pending = true;
    std::weak_ptr<std::function<void()>> weak = emit_;
    // Owns the state, so the pending check still works if the callback outlives this object.
    auto fire = [weak, state = state_] {
        if (!state->pending) {
            return;  // flushed meanwhile
        }
        // Cleared before emitting, so a change made during the emission schedules another.
        state->pending = false;
        state->last.start();
        const auto emit = weak.lock();
        if (emit && *emit) {
            (*emit)();
        }
    };
    // With 16 ms spacing and 5 ms elapsed, the timer waits 11 ms; a first emission or zero spacing
    // takes the queued call.
    const qint64 since = state_->last.isValid() ? state_->last.elapsed() : spacing_.count();
    if (since < spacing_.count()) {
        QTimer::singleShot(std::chrono::milliseconds(spacing_.count() - since), Qt::PreciseTimer,
                           context_, std::move(fire));
    } else {
        QMetaObject::invokeMethod(context_, std::move(fire), Qt::QueuedConnection);
    }
}

void MergedNotify::flush() {
    if (state_->pending) {
        state_->pending = false;
        state_->last.start();
        (*emit_)();
    }
}

}  // namespace orbelin::core
