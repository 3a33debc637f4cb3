#include "core/runtime/async/worker_thread.h"

#include "core/base/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>

#include <stdexcept>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

#ifdef __linux__
namespace {

// The kernel's struct sched_attr (first version); glibc 2.36 has neither it nor a wrapper.
struct SchedAttr {
    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;  // a fair thread's requested slice, in ns
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};
static_assert(sizeof(SchedAttr) == 48);

}  // namespace
#endif

// A worker's jobs are long and never urgent, and the thread that posts them (the UI
// thread) must get its core back at once whenever it wakes. The kernel often queues the
// two threads on one core even with another one idle, and then:
// - as a batch thread, waking it with a job never preempts the poster;
// - at nice 10 its fair share beside the poster is a tenth, so the poster is rarely
//   behind on its share and stays eligible to run;
// - asking for a slice longer than a normal thread's (about 3 ms) lets the waking poster
//   preempt it at once; with a normal slice the poster waited for the worker's slice to
//   run out and the next tick, 3 to 7 ms.
// Kernels without slice requests ignore the request; the rest still holds.
void WorkerThread::runInBackground() {
#ifdef __linux__
    constexpr std::uint64_t kSliceNs = 12'000'000;
    constexpr int kNice = 10;
    // Never below the nice value the thread already has: lowering it needs rights.
    errno = 0;
    const int inherited = getpriority(PRIO_PROCESS, 0);  // this thread's
    const int nice = std::max(kNice, errno == 0 ? inherited : 0);
    SchedAttr attr;
    attr.policy = SCHED_BATCH;
    attr.nice = nice;
    attr.runtime = kSliceNs;
    if (syscall(SYS_sched_setattr, 0, &attr, 0) == 0) {
        return;
    }
    sched_param param{};
    param.sched_priority = 0;
    const bool batch = sched_setscheduler(0, SCHED_BATCH, &param) == 0;
    const bool niced = setpriority(PRIO_PROCESS, 0, nice) == 0;
    if (!batch || !niced) {
        qCDebug(lcStore) << "worker thread keeps some of its normal scheduling";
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
