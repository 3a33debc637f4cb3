#pragma once

#include "core/base/async/one_shot.h"
#include "core/base/cancel_token.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbelin::core {

// The outcome of one running task that many may wait for (the pending token refresh, the
// device descriptor). A QCoro::Task has a single owner; copies of a SharedFuture share one
// state. Waiting never keeps the task alive or changes its outcome.
template <typename T>
class SharedFuture {
public:
    using Unregister = typename OneShot<T>::Unregister;

    SharedFuture() = default;

    // Drives the task to its end. A task that ends before the first suspension leaves a
    // future that is already done.
    static SharedFuture fromTask(QCoro::Task<T> task) {
        SharedFuture future;
        future.shot_.emplace();
        drive(*future.shot_, std::move(task));
        return future;
    }

    bool isValid() const { return shot_.has_value(); }
    bool isDone() const { return shot_ && shot_->isSet(); }
    const void* id() const { return shot_ ? shot_->identity() : nullptr; }
    // Identity of the shared state: two copies of one future compare equal.
    friend bool operator==(const SharedFuture& a, const SharedFuture& b) {
        return a.id() == b.id();
    }

    // Runs the callback when the future is done (at once when it already is); the returned
    // function removes it.
    [[nodiscard]] Unregister onDone(std::function<void()> callback) const {
        return shot_->onSet(std::move(callback));
    }

    // The value, or the task's error rethrown. Only when done.
    T result() const { return shot_->result(); }
    // The value moved out, or the error rethrown: only for the one waiter that owns the
    // result, when done.
    T take() { return shot_->take(); }

    auto operator co_await() const { return shot_->operator co_await(); }
    // Only waits; the value or error is then read with result() or take().
    auto settled() const { return shot_->settled(); }

    // Waits until the future is done or one of the tokens is cancelled; true when done.
    static QCoro::Task<bool> waitUntilDoneOr(SharedFuture future,
                                             std::vector<CancelTokenPtr> stops) {
        OneShot<bool> race;
        std::vector<Unregister> unregisters;
        unregisters.push_back(future.onDone([race]() mutable { race.setValue(true); }));
        for (const CancelTokenPtr& stop : stops) {
            if (stop && !race.isSet()) {
                unregisters.push_back(
                    stop->onCancel([race](const QString&) mutable { race.setValue(false); }));
            }
        }
        const bool done = co_await race;
        for (auto& unregister : unregisters) {
            unregister();
        }
        co_return done;
    }

private:
    static QCoro::Task<void> drive(OneShot<T> shot, QCoro::Task<T> task) {
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                shot.setValue();
            } else {
                shot.setValue(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            shot.setError(std::move(error));
        }
    }

    std::optional<OneShot<T>> shot_;
};

}  // namespace orbelin::core
