#include "core/runtime/merged_notify.h"

#include <QtCore/QMetaObject>

namespace orbelin::core {

MergedNotify::MergedNotify(QObject* context, std::function<void()> emit)
    : context_(context), emit_(std::make_shared<std::function<void()>>(std::move(emit))) {}

MergedNotify::~MergedNotify() {
    // A posted emission still in the queue finds nothing to call.
    *emit_ = nullptr;
}

void MergedNotify::notifyLater() {
    if (*pending_) {
        return;
    }
    *pending_ = true;
    std::weak_ptr<std::function<void()>> weak = emit_;
    QMetaObject::invokeMethod(
        context_,
        [weak, pending = pending_] {
            if (!*pending) {
                return;  // flushed meanwhile
            }
            *pending = false;
            const auto emit = weak.lock();
            if (emit && *emit) {
                (*emit)();
            }
        },
        Qt::QueuedConnection);
}

void MergedNotify::flush() {
    if (*pending_) {
        *pending_ = false;
        (*emit_)();
    }
}

}  // namespace orbelin::core
