#pragma once

#include "core/base/async/one_shot.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbelin::core {

// Where results made on another thread come back to: a context object on the thread that
// asked. Once the context is destroyed or the port closed, nothing more is delivered, and
// a delivery already posted is dropped with the context's events. Copies share one port.
class ReplyPort {
public:
    explicit ReplyPort(QObject* context);  // on the context's thread

    // From any thread: runs `deliver` on the context's thread, unless the port closes first.
    void post(std::function<void()> deliver) const;
    void close();
    bool isOpen() const;

private:
    struct State {
        mutable std::mutex mutex;
        QObject* context = nullptr;
    };
    std::shared_ptr<State> state_;
};

// A thread of its own that runs posted jobs one at a time: high-priority jobs before normal
// ones, each kind in the order it was posted. stop() (and the destructor) runs every job
// posted before it, then ends and joins the thread.
class WorkerThread {
public:
    enum class Priority { normal, high };

    explicit WorkerThread(const QString& name);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Any thread but the worker's own, until stop(). A job must not throw.
    void post(std::function<void()> job, Priority priority = Priority::normal);
    void stop();
    bool isStopped() const { return stopped_; }
    bool isWorkerThread() const { return QThread::currentThread() == &thread_; }

private:
    class Receiver;
    static void runInBackground();
    QThread thread_;
    std::unique_ptr<QObject> receiver_;
    bool stopped_ = false;
};

namespace detail {

// A job's outcome, carried from the worker thread to the asking one.
template <typename T>
struct ThreadOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;

    template <typename Fn>
    void run(Fn& fn) {
        try {
            if constexpr (std::is_void_v<T>) {
                fn();
                value.emplace();
            } else {
                value.emplace(fn());
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    void settle(OneShot<T>& shot) {
        if (error) {
            shot.setError(error);
        } else if constexpr (std::is_void_v<T>) {
            shot.setValue();
        } else {
            shot.setValue(std::move(*value));
        }
    }
};

}  // namespace detail

// Runs `fn` on the worker, then `deliver(ThreadOutcome<T>&)` on the port's thread. When
// the port closes first, `deliver` is dropped without being called.
template <typename T, typename Fn, typename Deliver>
void runOnWorker(WorkerThread& worker, const ReplyPort& port, Fn fn, Deliver deliver,
                 WorkerThread::Priority priority) {
    worker.post(
        [fn = std::move(fn), port, deliver = std::move(deliver)]() mutable {
            auto outcome = std::make_shared<detail::ThreadOutcome<T>>();
            outcome->run(fn);
            port.post([deliver = std::move(deliver), outcome]() mutable { deliver(*outcome); });
        },
        priority);
}

}  // namespace orbelin::core
