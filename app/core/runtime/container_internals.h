#pragma once

// Bookkeeping of ServiceContainer; included only by the runtime's .cpp files.

#include "core/runtime/service_container.h"

#include <QtCore/QMetaObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbelin::core::detail {

// One scope that can subscribe: the container itself, one factory run, or one screen.
struct RefCore : std::enable_shared_from_this<RefCore> {
    enum class Kind { root, factory, screen };

    ServiceContainer* container = nullptr;  // null once the scope ended
    Kind kind = Kind::root;
    Entry* owner = nullptr;          // factory: the entry being built
    std::function<void()> onChange;  // screen
    std::vector<std::shared_ptr<Link>> links;
    std::vector<std::shared_ptr<ListenerRecord>> listens;
    std::vector<std::function<void()>> disposers;
    bool queued = false;  // a change notification is waiting for delivery
};

// A watch: `watcher` hears about changes of `target`.
struct Link {
    RefCore* watcher = nullptr;
    Entry* target = nullptr;
    // Change filter of a selecting watch: true when the selection changed.
    std::function<bool(const ErasedValue&)> changed;
    bool unfiltered = false;  // a plain watch of the same target was made
    bool active = true;
};

struct ListenerRecord {
    ServiceContainer* container = nullptr;
    RefCore* owner = nullptr;
    Entry* target = nullptr;
    std::function<void(const ErasedValue&)> onChange;
    bool active = true;
    bool queued = false;
};

struct Entry {
    std::string name;
    Lifetime lifetime = Lifetime::container;
    ErasedFactory make;
    NotifierHook hook = nullptr;
    std::function<void()> unindex;

    ErasedValue value;
    bool hasValue = false;
    bool creating = false;
    bool disposing = false;
    bool releaseQueued = false;
    std::uint64_t order = 0;        // creation order of the current value
    std::shared_ptr<RefCore> core;  // the factory scope of the current value
    QMetaObject::Connection notifier;

    std::vector<std::shared_ptr<Link>> watchers;
    std::vector<std::shared_ptr<ListenerRecord>> listeners;

    bool isUsed() const { return !watchers.empty() || !listeners.empty(); }
};

}  // namespace orbelin::core::detail
