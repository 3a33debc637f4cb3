#pragma once

// moc cannot parse <coroutine>'s concepts when this comes before the Qt headers.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbelin::core {

// A result that is set once (a value or an error) and that any number may wait for; the
// waiters resume in the order they started waiting, inside the call that sets it. Copies
// share one state. Every hand-written awaitable of the app is built on this one, so the
// rules of resuming (once, in order, never into a frame that went away) live in one place.
//
// It lives in core/base, not beside the rest of the async toolkit in core/runtime/async,
// because the clock's sleepFor() (core/base) waits on it and base cannot reach upward.
template <typename T = void>
class OneShot {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Callback = std::function<void()>;
    using Unregister = std::function<void()>;

    OneShot() : state_(std::make_shared<State>()) {}

    bool isSet() const { return state_->set; }
    bool hasError() const { return state_->set && state_->error != nullptr; }
    // Equal for copies of one shot.
    const void* identity() const { return state_.get(); }

    // The first call wins and resumes the waiters; later calls return false and do nothing.
    template <typename... Args>
    bool setValue(Args&&... args) {
        if (state_->set) {
            return false;
        }
        state_->value.emplace(std::forward<Args>(args)...);
        return settle();
    }
    bool setError(std::exception_ptr error) {
        if (state_->set) {
            return false;
        }
        state_->error = std::move(error);
        return settle();
    }

    // Runs the callback when set (at once when it already is); the returned function
    // removes it and is safe to call at any time.
    [[nodiscard]] Unregister onSet(Callback callback) const {
        if (state_->set) {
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

    // The value (a copy), or the error rethrown. Only when set.
    T result() const {
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return *state_->value;
        }
    }
    // The value moved out, or the error rethrown: for the one waiter that owns the result.
    T take() {
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state_->value);
        }
    }

    // co_await shot: the value or the error. co_await shot.settled(): only waits.
    auto operator co_await() const { return Awaiter<true>{state_}; }
    auto settled() const { return Awaiter<false>{state_}; }

private:
    struct State {
        bool set = false;
        std::optional<Value> value;
        std::exception_ptr error;
        std::uint64_t nextId = 1;
        std::deque<std::pair<std::uint64_t, Callback>> callbacks;
    };

    bool settle() {
        state_->set = true;
        // Held here: a resumed waiter may drop the last other copy.
        const std::shared_ptr<State> state = state_;
        // One at a time from the front, so a waiter may still remove a later one.
        while (!state->callbacks.empty()) {
            Callback callback = std::move(state->callbacks.front().second);
            state->callbacks.pop_front();
            callback();
        }
        return true;
    }

    // A frame destroyed while it waits removes itself, so it is never resumed.
    template <bool Rethrow>
    struct Awaiter {
        std::shared_ptr<State> state;
        Unregister unregister{};

        Awaiter(std::shared_ptr<State> s) : state(std::move(s)) {}
        // Moved only before it suspends (QCoro passes awaitables on by value); the callback
        // that points at it is registered in await_suspend.
        Awaiter(Awaiter&& other) noexcept
            : state(std::move(other.state)), unregister(std::exchange(other.unregister, {})) {}
        Awaiter& operator=(Awaiter&&) = delete;
        ~Awaiter() {
            if (unregister) {
                unregister();
            }
        }

        bool await_ready() const noexcept { return state->set; }
        void await_suspend(std::coroutine_handle<> handle) {
            unregister = OneShot(state).onSet([this, handle] {
                unregister = {};
                handle.resume();
            });
        }
        auto await_resume() const {
            if constexpr (Rethrow) {
                return OneShot(state).result();
            }
        }
    };

    explicit OneShot(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace orbelin::core
