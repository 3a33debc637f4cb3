#pragma once

#include "core/base/async/one_shot.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace orbelin::core {

// A job that was still waiting when its queue was disposed.
class SerialQueueDisposed : public std::runtime_error {
public:
    SerialQueueDisposed() : std::runtime_error("serial queue disposed before the job ran") {}
};

namespace detail {

template <typename Task>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};

struct QueuedJob {
    virtual ~QueuedJob() = default;
    // A run() job never throws from it: the outcome goes to the slot.
    virtual QCoro::Task<void> start() = 0;
    virtual void fail(std::exception_ptr error) = 0;
};

template <typename T, typename Job>
QCoro::Task<void> runQueuedJob(OneShot<T> slot, Job job) {
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await job();
            slot.setValue();
        } else {
            slot.setValue(co_await job());
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        slot.setError(std::move(error));
    }
}

template <typename T, typename Job>
struct TypedJob final : QueuedJob {
    TypedJob(OneShot<T> s, Job j) : slot(std::move(s)), job(std::move(j)) {}
    QCoro::Task<void> start() override { return runQueuedJob<T>(slot, std::move(job)); }
    void fail(std::exception_ptr error) override { slot.setError(std::move(error)); }
    OneShot<T> slot;
    Job job;
};

// A job nobody awaits: no result slot, and nothing is left to report when it is dropped.
template <typename Job>
struct PostedJob final : QueuedJob {
    explicit PostedJob(Job j) : job(std::move(j)) {}
    // The queue keeps this object until the task ends, so a lambda coroutine keeps its
    // captures.
    QCoro::Task<void> start() override { return job(); }
    void fail(std::exception_ptr) override {}
    Job job;
};

// The one awaiter of a job owns its result, so the value is moved out, not copied.
template <typename T>
QCoro::Task<T> awaitJobSlot(OneShot<T> slot) {
    co_await slot.settled();
    co_return slot.take();
}

}  // namespace detail

// Runs jobs one at a time, in submission order (the chat engine's serial chain). A job is a
// callable returning QCoro::Task<T>; it is called only when its turn comes. run() returns a
// task with that job's own result or exception; a failing job does not stop the queue, and
// the returned task need not be awaited. A job must not await another job of its own queue
// (it would wait for itself). dispose() (and the destructor) fails every waiting job with
// SerialQueueDisposed; the running job finishes and reports to its awaiter. Single thread.
class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    template <typename Job>
    std::invoke_result_t<Job&> run(Job job) {
        using T = typename detail::TaskValue<std::invoke_result_t<Job&>>::type;
        OneShot<T> slot;
        enqueue(std::make_unique<detail::TypedJob<T, Job>>(slot, std::move(job)));
        return detail::awaitJobSlot<T>(std::move(slot));
    }

    // run() for a job nobody awaits (a socket frame's): cheaper, with no result to hand
    // over. The job handles its own failure; an exception that still escapes it is dropped.
    // After dispose() it is dropped unrun.
    template <typename Job>
    void post(Job job) {
        enqueue(std::make_unique<detail::PostedJob<Job>>(std::move(job)));
    }

    // Makes an already running task (an owner's dispose) the next job: later jobs start
    // only after it ended. Its error is dropped; it still ends its turn.
    void adopt(QCoro::Task<void> task);
    // Ends when every job submitted so far has ended (at once when idle).
    QCoro::Task<void> whenIdle();
    bool isIdle() const { return !isRunning() && waitingCount() == 0; }

    void dispose();
    bool isDisposed() const;
    bool isRunning() const;
    int waitingCount() const;
    // Jobs started so far, the running one included: a job that kept what it read can tell
    // whether another job ran since.
    std::uint64_t startedCount() const;

    struct State;

private:
    void enqueue(std::unique_ptr<detail::QueuedJob> job);

    std::shared_ptr<State> state_;
};

}  // namespace orbelin::core
