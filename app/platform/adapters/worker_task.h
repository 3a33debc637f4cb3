#pragma once

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace orbelin::platform {

// Runs `work` on a pool thread and resumes on the caller's thread with its result; an
// exception thrown by `work` is rethrown to the caller as it was (QtConcurrent alone would
// wrap it). `work` must own everything it touches. (Temporaries are kept out of the co_await
// expressions: g++ 12 may destroy them twice.)
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> runInWorker(Work work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        auto job = [work = std::move(work)]() mutable {
            try {
                work();
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        };
        const QFuture<std::exception_ptr> future = QtConcurrent::run(std::move(job));
        const std::exception_ptr error = co_await future;
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        struct Outcome {
            std::optional<Result> value;
            std::exception_ptr error;
        };
        auto job = [work = std::move(work)]() mutable {
            Outcome out;
            try {
                out.value.emplace(work());
            } catch (...) {
                out.error = std::current_exception();
            }
            return out;
        };
        const QFuture<Outcome> future = QtConcurrent::run(std::move(job));
        Outcome outcome = co_await future;
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        co_return std::move(*outcome.value);
    }
}

}  // namespace orbelin::platform
