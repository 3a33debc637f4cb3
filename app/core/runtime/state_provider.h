#pragma once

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
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// A value with change notification. setState() publishes at once (one changed() per call)
// and not at all when the new state equals the old one.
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
        Q_EMIT changed();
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
