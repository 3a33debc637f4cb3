#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

namespace orbelin::core {

// Merges change notifications: any number of notifyLater() calls in one event-loop turn
// give one emission, on the next turn, so a watching screen rebuilds once. A member of the
// object whose signal it emits; nothing is emitted once that object is gone.
class MergedNotify {
public:
    // `context` is the emitting object; `emit` sends its signal.
    MergedNotify(QObject* context, std::function<void()> emit);
    ~MergedNotify();

    MergedNotify(const MergedNotify&) = delete;
    MergedNotify& operator=(const MergedNotify&) = delete;

    void notifyLater();
    // Emits a pending notification now (before the emitter stops notifying for good).
    void flush();
    bool isPending() const { return *pending_; }

private:
    QObject* context_;
    std::shared_ptr<std::function<void()>> emit_;
    std::shared_ptr<bool> pending_ = std::make_shared<bool>(false);
};

}  // namespace orbelin::core
