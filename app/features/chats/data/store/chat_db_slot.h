#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbelin::chats {

namespace detail {

// Opens once; coroutines waiting on it resume in the order they started waiting.
class SlotGate {
public:
    bool isOpen() const { return open_; }
    void open() {
        open_ = true;
        std::vector<std::coroutine_handle<>> waiters = std::move(waiters_);
        for (std::coroutine_handle<> waiter : waiters) {
            waiter.resume();
        }
    }

    // Holds a plain pointer: the awaiting coroutine keeps the gate alive. (GCC 12 mishandles
    // owning temporaries inside co_await expressions.)
    struct Awaiter {
        SlotGate* gate;
        bool await_ready() const noexcept { return gate == nullptr || gate->open_; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->waiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace detail

// Chains every open, close and wipe of chat databases across engines so they never
// overlap. A plain object owned by the service container: one per process.
class ChatDbSlot {
public:
    // Starts `step` (a callable returning QCoro::Task<T>) once every earlier step has ended,
    // successfully or not; the returned task ends with the step's result or error.
    template <typename Step>
    auto run(Step step) -> std::invoke_result_t<Step> {
        auto previous = std::exchange(tail_, std::make_shared<detail::SlotGate>());
        return runAfter(std::move(previous), tail_, std::move(step));
    }

    // Makes an already running task (an engine's dispose, which closes its store) the
    // pending step: later steps start only after it and everything before it ended.
    void adopt(QCoro::Task<void> task) {
        auto previous = std::exchange(tail_, std::make_shared<detail::SlotGate>());
        adoptAfter(std::move(previous), tail_, std::move(task));
    }

    // Ends when everything chained so far has ended.
    QCoro::Task<void> whenIdle() {
        std::shared_ptr<detail::SlotGate> last = tail_;
        co_await detail::SlotGate::Awaiter{last.get()};
    }
    bool isIdle() const { return tail_->isOpen(); }

private:
    template <typename Step>
    static auto runAfter(std::shared_ptr<detail::SlotGate> previous,
                         std::shared_ptr<detail::SlotGate> mine, Step step)
        -> std::invoke_result_t<Step> {
        co_await detail::SlotGate::Awaiter{previous.get()};
        previous.reset();
        using Task = std::invoke_result_t<Step>;
        if constexpr (std::is_same_v<Task, QCoro::Task<void>>) {
            try {
                co_await step();
            } catch (...) {
                mine->open();
                throw;
            }
            mine->open();
        } else {
            std::exception_ptr error;
            try {
                auto value = co_await step();
                mine->open();
                co_return value;
            } catch (...) {
                error = std::current_exception();
            }
            mine->open();
            std::rethrow_exception(error);
        }
    }

    static QCoro::Task<void> adoptAfter(std::shared_ptr<detail::SlotGate> previous,
                                        std::shared_ptr<detail::SlotGate> mine,
                                        QCoro::Task<void> task) {
        co_await detail::SlotGate::Awaiter{previous.get()};
        previous.reset();
        try {
            co_await task;
        } catch (...) {
            // A failed dispose still ends the pending step.
        }
        mine->open();
    }

    std::shared_ptr<detail::SlotGate> tail_ = [] {
        auto gate = std::make_shared<detail::SlotGate>();
        gate->open();
        return gate;
    }();
};

}  // namespace orbelin::chats
