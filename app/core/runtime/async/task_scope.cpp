#include "core/runtime/async/task_scope.h"

#include "core/base/error_type.h"

#include <exception>

namespace orbelin::core {

namespace {

// Holds only shared pieces of the scope: it may end long after the scope went.
QCoro::Task<void> runScoped(QCoro::Task<void> task, QString what, TaskScope::Category category,
                            std::shared_ptr<int> running, std::shared_ptr<void> keep) {
    ++*running;
    try {
        co_await std::move(task);
    } catch (...) {
        qCDebug(category).noquote().nospace()
            << what << " failed (" << typeNameOf(std::current_exception()) << ")";
    }
    --*running;
    // The task (and so a lambda coroutine's frame) ends before the callable it came from.
    task = QCoro::Task<void>();
    keep.reset();
}

}  // namespace

TaskScope::TaskScope(QString owner, Category category)
    : owner_(std::move(owner)), category_(category) {}

TaskScope::~TaskScope() {
    // Dead first: a coroutine resumed by the cancellation must already see it.
    *alive_ = false;
    token_->cancel(owner_ + QStringLiteral(" destroyed"));
}

void TaskScope::start(const QString& what, QCoro::Task<void> task) {
    startHeld(what, std::move(task), nullptr);
}

void TaskScope::startHeld(const QString& what, QCoro::Task<void> task, std::shared_ptr<void> keep) {
    // Not awaited: the frame ends on its own (QCoro frees a finished task whose Task
    // object is gone).
    runScoped(std::move(task), what, category_, running_, std::move(keep));
}

}  // namespace orbelin::core
