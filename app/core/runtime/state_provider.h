#pragma once

#include "core/runtime/merged_notify.h"
#include "core/runtime/provider.h"

#include <QtCore/QObject>

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace orbelin::core {

// Base of state holders whose watchers follow their changes: the container connects to
// changed() of any provided QObject that has one (this class or its own).
class Notifier : public QObject {
    Q_OBJECT
public:
    explicit Notifier(QObject* parent = nullptr)
        : QObject(parent), merged_(this, [this] { Q_EMIT changed(); }) {}

    // One changed() on the next event-loop turn, however often this is called in this one.
    void notifyLater() { merged_.notifyLater(); }

Q_SIGNALS:
    void changed();

private:
    MergedNotify merged_;
};

// A value with change notification. setState() takes the new state at once and publishes
// it with notifyLater(): any number of sets in one event-loop turn give one changed(),
// after which state() is the last one set. An equal state publishes nothing.
template <typename S>
class StateHolder : public Notifier {
public:
    explicit StateHolder(S initial) : state_(std::move(initial)) {}

    const S& state() const { return state_; }

    void setState(S next) {
        if constexpr (std::equality_comparable<S>) {
            if (next == state_) {
                return;
            }
        }
        state_ = std::move(next);
        notifyLater();
    }

private:
    S state_;
};

// A provider of a StateHolder<S> built from an initial state:
//   inline const StateProvider<int> counterProvider{"counter", [](Ref&) { return 0; }};
//   ref.watch(counterProvider)->state();  ref.read(counterProvider)->setState(1);
template <typename S>
class StateProvider : public Provider<StateHolder<S>> {
public:
    using Initial = std::function<S(Ref&)>;

    StateProvider(std::string name, Initial initial, Lifetime lifetime = Lifetime::container)
        : Provider<StateHolder<S>>(
              std::move(name),
              [initial = std::move(initial)](Ref& ref) {
                  return std::make_shared<StateHolder<S>>(initial(ref));
              },
              lifetime) {}
};

}  // namespace orbelin::core
