#include "core/runtime/async/serial_queue.h"

#include <functional>

namespace orbelin::core {

struct SerialQueue::State {
    std::deque<std::unique_ptr<detail::QueuedJob>> waiting;
    bool running = false;
    bool disposed = false;
    std::uint64_t started = 0;
};

namespace {

// Holds the state, not the queue: the queue may go away while a job is suspended.
QCoro::Task<void> drive(std::shared_ptr<SerialQueue::State> state) {
    while (!state->waiting.empty()) {
        std::unique_ptr<detail::QueuedJob> job = std::move(state->waiting.front());
        state->waiting.pop_front();
        ++state->started;
        try {
            co_await job->start();
        } catch (...) {
            // Only a posted job lets an error out; it was its own to handle.
        }
    }
    state->running = false;
}

// Jobs of this file held as std::function: g++ warns when the queue's coroutine frame (a
// header's) holds a lambda type of this file.
using VoidJob = std::function<QCoro::Task<void>()>;

QCoro::Task<void> awaitIgnoringError(std::shared_ptr<QCoro::Task<void>> task) {
    try {
        co_await std::move(*task);
    } catch (...) {
        // A failed dispose still ends its turn.
    }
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

void SerialQueue::adopt(QCoro::Task<void> task) {
    auto held = std::make_shared<QCoro::Task<void>>(std::move(task));
    run(VoidJob([held]() { return awaitIgnoringError(held); }));
}

QCoro::Task<void> SerialQueue::whenIdle() {
    if (isIdle()) {
        co_return;
    }
    // Bound to locals: g++ 12 mishandles temporaries inside a co_await expression.
    VoidJob nothing = []() -> QCoro::Task<void> {
        co_return;
    };
    auto last = run(std::move(nothing));
    try {
        co_await std::move(last);
    } catch (const SerialQueueDisposed&) {
        // Nothing more runs after a dispose.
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

std::uint64_t SerialQueue::startedCount() const {
    return state_->started;
}

int SerialQueue::waitingCount() const {
    return static_cast<int>(state_->waiting.size());
}

}  // namespace orbelin::core
