#pragma once

#include "core/base/cancel_token.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace orbelin::core {

// A task whose owner was destroyed while it waited ends with this instead of resuming
// into the owner.
class OwnerGone : public std::runtime_error {
public:
    OwnerGone() : std::runtime_error("owner destroyed while a task waited") {}
};

// The coroutines one object starts and does not wait for (a cache write after a state
// change, a poll loop). The object holds its scope by value, as its last member so it goes
// first; the scope then, before the other members go:
//  - marks its guard dead, so a coroutine that checks guard() after each co_await returns
//    early instead of touching the object;
//  - cancels token() with "<owner> destroyed", so requests awaited with it end at once
//    with cancelled.
// Suspended frames are not destroyed: a QCoro 0.8 task frame that someone else still
// awaits cannot be destroyed safely, so each frame finishes on its own and sees the guard.
// An error that escapes a started task is logged as "<what> failed (<TypeName>)".
class TaskScope {
public:
    using Category = const QLoggingCategory& (*)();

    // A copyable "is the owner still there" flag for coroutines to check after co_await.
    class Guard {
    public:
        bool isAlive() const { return alive_ && *alive_; }
        explicit operator bool() const { return isAlive(); }
        // Throws OwnerGone when the owner is gone.
        void check() const {
            if (!isAlive()) {
                throw OwnerGone();
            }
        }

    private:
        friend class TaskScope;
        explicit Guard(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}
        std::shared_ptr<const bool> alive_;
    };

    explicit TaskScope(QString owner, Category category);
    ~TaskScope();

    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    // Runs the task to its first suspension and keeps it until it ends. `what` names it in
    // the log ("cached account write").
    void start(const QString& what, QCoro::Task<void> task);
    // The same for a callable that makes the task; it is called at once and kept alive
    // (with its captures) until the task ends, so a lambda coroutine may use its captures.
    template <typename Make>
    requires std::invocable<Make&>
    void start(const QString& what, Make make) {
        auto holder = std::make_shared<Make>(std::move(make));
        startHeld(what, std::invoke(*holder), holder);
    }

    Guard guard() const { return Guard(alive_); }
    const CancelTokenPtr& token() const { return token_; }
    // Started tasks not yet ended.
    int runningCount() const { return *running_; }

private:
    void startHeld(const QString& what, QCoro::Task<void> task, std::shared_ptr<void> keep);

    QString owner_;
    Category category_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
    CancelTokenPtr token_ = CancelToken::create();
};

}  // namespace orbelin::core
