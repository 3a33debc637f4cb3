#pragma once

#include "core/runtime/async/task_scope.h"
#include "core/runtime/state_provider.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace orbelin::core {

// A value loaded once from somewhere slow (the backend): loading, failed with the error, or
// loaded. Its provider is invalidated to load again; a load that ends after the holder is
// gone changes nothing.
template <typename T>
class LoadedValue : public Notifier {
public:
    struct Loading {};
    struct Failed {
        std::exception_ptr error;
    };
    using State = std::variant<Loading, Failed, T>;
    using Load = std::function<QCoro::Task<T>(CancelTokenPtr)>;

    LoadedValue(QString what, TaskScope::Category category, Load load)
        : what_(std::move(what)), load_(std::move(load)), tasks_(what_, category) {
        tasks_.start(what_ + QStringLiteral(" load"), run());
    }

    const State& state() const { return state_; }
    bool isLoading() const { return std::holds_alternative<Loading>(state_); }
    bool hasFailed() const { return std::holds_alternative<Failed>(state_); }
    const T* value() const { return std::get_if<T>(&state_); }
    std::exception_ptr error() const {
        const auto* failed = std::get_if<Failed>(&state_);
        return failed ? failed->error : std::exception_ptr{};
    }

protected:
    // For holders that replace a loaded value in place (a refresh).
    void setLoaded(T value) {
        state_ = std::move(value);
        Q_EMIT changed();
    }
    TaskScope& tasks() { return tasks_; }
    const Load& loader() const { return load_; }

private:
    QCoro::Task<void> run() {
        const TaskScope::Guard self = tasks_.guard();
        State next;
        try {
            auto request = load_(tasks_.token());
            T value = co_await std::move(request);
            next = std::move(value);
        } catch (...) {
            next = Failed{std::current_exception()};
        }
        if (!self) {
            co_return;
        }
        state_ = std::move(next);
        Q_EMIT changed();
    }

    QString what_;
    Load load_;
    State state_ = Loading{};
    TaskScope tasks_;  // last: goes first
};

}  // namespace orbelin::core
