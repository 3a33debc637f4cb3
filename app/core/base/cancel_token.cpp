/*
 * Cancels once and passes the reason to the subscribers. The flag and reason are set before the
 * callbacks run, so one that subscribes again is called at once.
 */
#include "core/base/cancel_token.h"

#include <algorithm>

namespace orbelin::core {

void CancelToken::cancel(const QString& reason) {
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    reason_ = reason;
    // The shared list is empty during the loop, so unregistering then does not stop a callback
    // that is later in this copy.
    const std::vector<Entry> entries = std::exchange(state_->entries, {});
    for (const Entry& entry : entries) {
        (*entry.callback)(reason_);
    }
}

CancelToken::Unregister CancelToken::onCancel(Callback callback) {
    if (cancelled_) {
        callback(reason_);
        return [] {
        };
    }
    const std::uint64_t id = nextId_++;
    state_->entries.push_back({id, std::make_shared<Callback>(std::move(callback))});
    std::weak_ptr<State> weak = state_;
    return [weak, id] {
        if (auto state = weak.lock()) {
            std::erase_if(state->entries, [id](const Entry& e) { return e.id == id; });
        }
    };
}

}  // namespace orbelin::core
