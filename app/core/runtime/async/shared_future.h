#pragma once

#include "core/base/cancel_token.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orbelin::core {

// The outcome of one running task that many may wait for (the pending token refresh, the
// device descriptor). A QCoro::Task has a single owner; copies of a SharedFuture share one
// state. Waiting never keeps the task alive or changes its outcome.
template <typename T>
class SharedFuture {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Unregister = std::function<void()>;

    SharedFuture() = default;

    // Drives the task to its end. A task that ends before the first suspension leaves a
    // future that is already done.
    static SharedFuture fromTask(QCoro::Task<T> task) {
        SharedFuture future;
        future.state_ = std::make_shared<State>();
        drive(future.state_, std::move(task));
        return future;
    }

    bool isValid() const { return state_ != nullptr; }
    bool isDone() const { return state_ && state_->done; }
    const void* id() const { return state_.get(); }
    // Identity of the shared state: two copies of one future compare equal.
    friend bool operator==(const SharedFuture& a, const SharedFuture& b) {
        return a.state_ == b.state_;
    }

    // Runs the callback when the future is done (at once when it already is); the returned
    // function removes it.
    [[nodiscard]] Unregister onDone(std::function<void()> callback) const {
        if (state_->done) {
            callback();
            return [] {
            };
        }
        const std::uint64_t id = state_->nextId++;
        state_->callbacks.emplace_back(id, std::move(callback));
        std::weak_ptr<State> weak = state_;
        return [weak, id] {
            if (auto state = weak.lock()) {
                std::erase_if(state->callbacks,
                              [id](const auto& entry) { return entry.first == id; });
            }
        };
    }

    // The value, or the task's error rethrown. Only when done.
    T result() const {
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return *state_->value;
        }
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            Unregister unregister;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> handle) {
                unregister = SharedFuture(state).onDone([handle] { handle.resume(); });
            }
            T await_resume() const { return SharedFuture(state).result(); }
        };
        return Awaiter{state_, {}};
    }

    // Waits until the future is done or one of the tokens is cancelled; true when done.
    static QCoro::Task<bool> waitUntilDoneOr(SharedFuture future,
                                             std::vector<CancelTokenPtr> stops) {
        struct Race {
            std::coroutine_handle<> handle;
            bool finished = false;
            bool done = false;
            std::vector<std::function<void()>> unregisters;
            void finish(bool viaFuture) {
                if (finished) {
                    return;
                }
                finished = true;
                done = viaFuture;
                for (auto& unregister : std::exchange(unregisters, {})) {
                    unregister();
                }
                if (handle) {
                    std::exchange(handle, {}).resume();
                }
            }
        };
        struct RaceAwaiter {
            std::shared_ptr<Race> race;
            bool await_ready() const noexcept { return race->finished; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { race->handle = handle; }
            bool await_resume() const noexcept { return race->done; }
        };
        auto race = std::make_shared<Race>();
        std::weak_ptr<Race> weak = race;
        race->unregisters.push_back(future.onDone([weak] {
            if (auto r = weak.lock()) {
                r->finish(true);
            }
        }));
        for (const CancelTokenPtr& stop : stops) {
            if (!stop || race->finished) {
                continue;
            }
            race->unregisters.push_back(stop->onCancel([weak](const QString&) {
                if (auto r = weak.lock()) {
                    r->finish(false);
                }
            }));
        }
        if (race->finished) {
            // Finished while registering: the later registrations are not needed.
            for (auto& unregister : std::exchange(race->unregisters, {})) {
                unregister();
            }
        }
        co_return co_await RaceAwaiter{race};
    }

private:
    struct State {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
        std::uint64_t nextId = 1;
        std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    };

    explicit SharedFuture(std::shared_ptr<State> state) : state_(std::move(state)) {}

    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        const auto callbacks = std::exchange(state->callbacks, {});
        for (const auto& entry : callbacks) {
            entry.second();
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace orbelin::core
