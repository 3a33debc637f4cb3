#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace orbelin::core {

// Merges change notifications: any number of notifyLater() calls in one event-loop turn
// give one emission, on the next turn, so a watching screen rebuilds once. With a spacing,
// emissions are at least that far apart: a burst of changes over many turns makes one
// emission per spacing, while a lone change is still told on the next turn. A member of the
// object whose signal it emits; nothing is emitted once that object is gone.
class MergedNotify {
public:
    // `context` is the emitting object; `emit` sends its signal.
    MergedNotify(QObject* context, std::function<void()> emit,
                 std::chrono::milliseconds spacing = std::chrono::milliseconds::zero());
    ~MergedNotify();

    MergedNotify(const MergedNotify&) = delete;
    MergedNotify& operator=(const MergedNotify&) = delete;

    void notifyLater();
    // Emits a pending notification now (before the emitter stops notifying for good).
    void flush();
    bool isPending() const { return state_->pending; }

private:
    struct State {
        bool pending = false;
        QElapsedTimer last;  // since the last emission
    };

    QObject* context_;
    std::shared_ptr<std::function<void()>> emit_;
    std::chrono::milliseconds spacing_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orbelin::core
