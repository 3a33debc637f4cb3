#include "core/runtime/async/worker_thread.h"

#include "core/base/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>

#include <stdexcept>

#ifdef __linux__
#include <sched.h>
#endif

namespace orbelin::core {

ReplyPort::ReplyPort(QObject* context) : state_(std::make_shared<State>()) {
    state_->context = context;
    // Direct: runs in the context's destructor, before its posted events are dropped.
    QObject::connect(context, &QObject::destroyed, [state = state_]() {
        const std::lock_guard lock(state->mutex);
        state->context = nullptr;
    });
}

void ReplyPort::post(std::function<void()> deliver) const {
    // Held while posting: the context cannot finish its destructor in between.
    const std::lock_guard lock(state_->mutex);
    if (state_->context != nullptr) {
        QMetaObject::invokeMethod(state_->context, std::move(deliver), Qt::QueuedConnection);
    }
}

void ReplyPort::close() {
    const std::lock_guard lock(state_->mutex);
    state_->context = nullptr;
}

bool ReplyPort::isOpen() const {
    const std::lock_guard lock(state_->mutex);
    return state_->context != nullptr;
}

namespace {

const QEvent::Type kJobEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class JobEvent final : public QEvent {
public:
    explicit JobEvent(std::function<void()> job) : QEvent(kJobEvent), job_(std::move(job)) {}
    void run() { job_(); }

private:
    std::function<void()> job_;
};

}  // namespace

class WorkerThread::Receiver final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != kJobEvent) {
            return QObject::event(event);
        }
        try {
            static_cast<JobEvent*>(event)->run();
        } catch (const std::exception& e) {
            logFailure(lcStore, QStringLiteral("worker job"), e);  // jobs catch their own
        } catch (...) {
            qCWarning(lcStore) << "worker job failed (unknown error)";
        }
        return true;
    }
};

WorkerThread::WorkerThread(const QString& name) : receiver_(std::make_unique<Receiver>()) {
    thread_.setObjectName(name);
    receiver_->moveToThread(&thread_);
    thread_.start();
    post(runInBackground);
}

// A worker's jobs are long and never urgent. Scheduled as a batch thread, waking it with a
// job no longer preempts the poster (the UI thread) on the poster's core; it still gets its
// full share of the CPU.
void WorkerThread::runInBackground() {
#ifdef __linux__
    sched_param param{};
    param.sched_priority = 0;
    if (sched_setscheduler(0, SCHED_BATCH, &param) != 0) {
        qCDebug(lcStore) << "worker thread stays a normal thread";
    }
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

WorkerThread::~WorkerThread() {
    stop();
}

void WorkerThread::post(std::function<void()> job, Priority priority) {
    if (stopped_) {
        throw std::logic_error("a job was posted to a stopped worker thread");
    }
    QCoreApplication::postEvent(
        receiver_.get(), new JobEvent(std::move(job)),
        priority == Priority::high ? Qt::HighEventPriority : Qt::NormalEventPriority);
}

void WorkerThread::stop() {
    if (stopped_) {
        return;
    }
    // Posted last at normal priority: every job posted before it runs first.
    post([thread = &thread_] { thread->quit(); });
    stopped_ = true;
    thread_.wait();
}

}  // namespace orbelin::core
