#include "core/runtime/async/serial_queue.h"

namespace orbelin::core {

struct SerialQueue::State {
    std::deque<std::unique_ptr<detail::QueuedJob>> waiting;
    bool running = false;
    bool disposed = false;
};

namespace {

// Holds the state, not the queue: the queue may go away while a job is suspended.
QCoro::Task<void> drive(std::shared_ptr<SerialQueue::State> state) {
    while (!state->waiting.empty()) {
        std::unique_ptr<detail::QueuedJob> job = std::move(state->waiting.front());
        state->waiting.pop_front();
        co_await job->start();
    }
    state->running = false;
}

}  // namespace

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {}

SerialQueue::~SerialQueue() {
    dispose();
}

void SerialQueue::enqueue(std::unique_ptr<detail::QueuedJob> job) {
    if (state_->disposed) {
        job->fail(std::make_exception_ptr(SerialQueueDisposed()));
        return;
    }
    state_->waiting.push_back(std::move(job));
    if (!state_->running) {
        state_->running = true;
        drive(state_);  // runs until its first suspension; finishes on its own
    }
}

void SerialQueue::dispose() {
    state_->disposed = true;
    auto waiting = std::exchange(state_->waiting, {});
    for (auto& job : waiting) {
        job->fail(std::make_exception_ptr(SerialQueueDisposed()));
    }
}

bool SerialQueue::isDisposed() const {
    return state_->disposed;
}

bool SerialQueue::isRunning() const {
    return state_->running;
}

int SerialQueue::waitingCount() const {
    return static_cast<int>(state_->waiting.size());
}

}  // namespace orbelin::core
