#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbelin::test {

// A task running in the background while a test drives the event loop and the clock.
// Shared with the coroutine that runs the task, so a task that outlives the test's wait
// (a time-out) writes into this, never into the test's stack.
template <typename T>
struct Running {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::exception_ptr error;
    std::optional<Value> value;
};

namespace detail {

template <typename T>
QCoro::Task<void> runInto(std::shared_ptr<Running<T>> running, QCoro::Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            running->value.emplace();
        } else {
            running->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        running->error = std::current_exception();
    }
    running->done = true;
}

}  // namespace detail

// Starts the task (it runs to its first suspension now) and returns its outcome holder.
template <typename T>
std::shared_ptr<Running<T>> startTask(QCoro::Task<T> task) {
    auto running = std::make_shared<Running<T>>();
    detail::runInto(running, std::move(task));
    return running;
}

// Runs the event loop until the condition holds (or the time-out in real time passes: a
// failure ceiling for a loaded machine, never a wait a test counts on). The loop sleeps
// between events; a tick wakes it for conditions that other threads change
// without posting an event. (processEvents with a time limit never waits: it spun a core.)
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(5);
    // The answer is the check that ended the wait: a condition that runs events itself may
    // see the next change arrive if asked once more.
    bool met = condition();
    while (!met && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        met = condition();
    }
    return met;
}

// Runs the event loop until the task ends or the deadline passes; rethrows its error.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 30000) {
    const auto running = startTask(std::move(task));
    if (!pumpUntil([&running] { return running->done; }, timeoutMs)) {
        throw std::runtime_error("task did not finish in time");
    }
    if (running->error) {
        std::rethrow_exception(running->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*running->value);
    }
}

}  // namespace orbelin::test
