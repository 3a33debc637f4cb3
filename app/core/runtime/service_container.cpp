/*
 * Creates, shares and disposes provider values and tells their users about changes. Reads, watches
 * and listens all go through acquire, which runs an entry's factory when no value is held and
 * gives it a Ref of its own. What the factory watches through that Ref becomes links, so disposing
 * a value first disposes the values built on it. Screens and queued listeners are not called in
 * the middle of this: they wait in pending_ until the outermost OperationScope closes and deliver
 * calls them. Auto-dispose entries without users wait in releaseQueue_ for sweep, which runs from
 * the event loop.
 */
#include "core/runtime/service_container.h"

#include "core/base/log.h"
#include "core/runtime/container_internals.h"
#include "core/runtime/runtime_log.h"

#include <algorithm>

namespace orbelin::core {

using detail::Entry;
using detail::ErasedValue;
using detail::Link;
using detail::ListenerRecord;
using detail::RefCore;

namespace {

template <typename T>
void eraseOne(std::vector<std::shared_ptr<T>>& items, const T* item) {
    std::erase_if(items, [item](const std::shared_ptr<T>& p) { return p.get() == item; });
}

void sortNewestFirst(std::vector<Entry*>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry* a, const Entry* b) { return a->order > b->order; });
}

void logFailure(const std::string& what, std::exception_ptr error) {
    core::logFailure(lcRuntime, QString::fromStdString(what) + QStringLiteral(" failed"), error);
}

}  // namespace

// Notifications raised inside an operation are delivered when the outermost one ends, so
// that every subscriber sees a settled container and hears at most once per operation.
struct ServiceContainer::OperationScope {
    explicit OperationScope(ServiceContainer& container) : container_(container) {
        ++container_.depth_;
    }
    // A read whose factory invalidates something takes the depth through 1, 2, 1 and 0, and
    // deliver runs only at 0. It runs inside a destructor, so exceptions from callbacks must be
    // caught in deliver.
    ~OperationScope() {
        if (--container_.depth_ == 0) {
            container_.deliver();
        }
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    ServiceContainer& container_;
};

ServiceContainer::ServiceContainer(std::vector<Override> overrides)
    : rootCore_(std::make_shared<RefCore>())
    , rootRef_(rootCore_)
    , context_(std::make_unique<QObject>()) {
    rootCore_->container = this;
    rootCore_->kind = RefCore::Kind::root;
    for (Override& entry : overrides) {
        // emplace leaves an existing key alone and reports false, so a second override of the same
        // provider stops construction instead of being ignored.
        if (!overrides_.emplace(entry.key_, std::move(entry.factory_)).second) {
            throw ContainerError(entry.name_ + " is overridden more than once");
        }
    }
}

ServiceContainer::~ServiceContainer() {
    // Set first: from here on acquire returns values that exist but refuses to create new ones,
    // and nothing more is delivered or queued for release.
    destroying_ = true;
    pending_.clear();
    // Values go newest first; a dependent is always newer than what it watched.
    for (;;) {
        std::vector<Entry*> alive;
        for (const auto& [raw, entry] : entries_) {
            if (entry->hasValue) {
                alive.push_back(raw);
            }
        }
        if (alive.empty()) {
            break;
        }
        sortNewestFirst(alive);
        for (Entry* entry : alive) {
            disposeValue(*entry, false);
        }
    }
    const std::vector<RefCore*> screens(screenCores_.begin(), screenCores_.end());
    // A ScreenRef that outlives the container then finds a null container in its core, so its
    // close does nothing.
    for (RefCore* core : screens) {
        closeCore(*core);
    }
    screenCores_.clear();
    closeCore(*rootCore_);
    // Destroying the context drops a sweep still posted to it, so none can run on a container that
    // is gone.
    context_.reset();
    entries_.clear();
    overrides_.clear();
}

// ---- entries ----

Entry& ServiceContainer::providerEntry(const void* key,
                                       const std::function<detail::EntryRecipe()>& recipe) {
    if (auto found = providers_.find(key); found != providers_.end()) {
        return *found->second;
    }
    detail::EntryRecipe made = recipe();
    made.unindex = [this, key] {
        providers_.erase(key);
    };
    Entry& entry = makeEntry(std::move(made));
    providers_.emplace(key, &entry);
    return entry;
}

Entry* ServiceContainer::findProviderEntry(const void* key) const {
    auto found = providers_.find(key);
    return found == providers_.end() ? nullptr : found->second;
}

Entry& ServiceContainer::makeEntry(detail::EntryRecipe recipe) {
    auto entry = std::make_unique<Entry>();
    entry->name = std::move(recipe.name);
    entry->lifetime = recipe.lifetime;
    entry->make = std::move(recipe.make);
    entry->hook = recipe.hook;
    entry->unindex = std::move(recipe.unindex);
    Entry* raw = entry.get();
    entries_.emplace(raw, std::move(entry));
    return *raw;
}

detail::FamilyStoreBase& ServiceContainer::familyStore(
    const void* key, std::unique_ptr<detail::FamilyStoreBase> (*make)()) {
    auto& slot = families_[key];
    if (!slot) {
        slot = make();
    }
    return *slot;
}

detail::FamilyStoreBase* ServiceContainer::findFamilyStore(const void* key) const {
    auto found = families_.find(key);
    return found == families_.end() ? nullptr : found->second.get();
}

const detail::ErasedFamilyFactory* ServiceContainer::overrideFor(const void* key) const {
    auto found = overrides_.find(key);
    return found == overrides_.end() ? nullptr : &found->second;
}

bool ServiceContainer::hasValue(const Entry& entry) {
    return entry.hasValue;
}

const std::string& ServiceContainer::nameOf(const Entry& entry) {
    return entry.name;
}

void ServiceContainer::eraseEntry(Entry* entry) {
    // The callback is stored in the entry, so it has to run before the entry is destroyed.
    if (entry->unindex) {
        entry->unindex();
    }
    entries_.erase(entry);
}

// ---- operations behind Ref ----

ErasedValue ServiceContainer::readEntry(Entry& entry) {
    OperationScope operation(*this);
    return acquire(entry);
}

ErasedValue ServiceContainer::watchEntry(RefCore& core, Entry& entry, bool plain) {
    OperationScope operation(*this);
    std::shared_ptr<Link> link;
    // There is one link per watcher and entry. Watching the same provider again reuses it.
    for (const auto& existing : core.links) {
        if (existing->target == &entry) {
            link = existing;
            break;
        }
    }
    const bool created = !link;
    if (created) {
        // Registered before acquire, so that maybeRelease at the end of a creation already finds
        // this watcher.
        link = std::make_shared<Link>();
        link->watcher = &core;
        link->target = &entry;
        core.links.push_back(link);
        entry.watchers.push_back(link);
    }
    // A plain watch outranks a selection for the life of the link: setWatchFilter skips an
    // unfiltered link, so after watch(p) a later watch(p, select) still hears every change.
    if (plain) {
        link->unfiltered = true;
        link->changed = nullptr;
    }
    try {
        return acquire(entry);
    } catch (...) {
        // Only a link made by this call is undone; an earlier watch of the same entry stays in
        // force.
        if (created) {
            removeLink(*link);
        }
        throw;
    }
}

void ServiceContainer::setWatchFilter(RefCore& core, Entry& entry,
                                      std::function<bool(const ErasedValue&)> changed) {
    for (const auto& link : core.links) {
        if (link->target == &entry && !link->unfiltered) {
            link->changed = std::move(changed);
            return;
        }
    }
}

Subscription ServiceContainer::listenEntry(RefCore& core, Entry& entry,
                                           std::function<void(const ErasedValue&)> onChange,
                                           bool fireImmediately) {
    OperationScope operation(*this);
    auto record = std::make_shared<ListenerRecord>();
    record->container = this;
    record->owner = &core;
    record->target = &entry;
    record->onChange = std::move(onChange);
    core.listens.push_back(record);
    entry.listeners.push_back(record);
    try {
        ErasedValue value = acquire(entry);
        // Called directly, not queued, so an exception from this first call ends the listen and
        // reaches the caller, whereas deliver logs those of later calls.
        if (fireImmediately && record->onChange) {
            record->onChange(value);
        }
    } catch (...) {
        closeListener(*record);
        throw;
    }
    return Subscription(record);
}

// The caller must hold a shared_ptr to the record, because erasing it from both lists can drop the
// other references. A second call does nothing, and a notification already queued is skipped by
// deliver once active is false.
void ServiceContainer::closeListener(ListenerRecord& record) {
    if (!record.active) {
        return;
    }
    record.active = false;
    record.container = nullptr;
    if (record.owner) {
        eraseOne(record.owner->listens, &record);
    }
    Entry& target = *record.target;
    eraseOne(target.listeners, &record);
    maybeRelease(target);
}

void ServiceContainer::invalidateEntry(Entry& entry) {
    OperationScope operation(*this);
    invalidateNow(entry);
}

void ServiceContainer::invalidateFamily(detail::FamilyStoreBase& store) {
    // One scope covers the whole family, so a screen watching three of its members gets one
    // callback, not three.
    OperationScope operation(*this);
    for (Entry* entry : store.members()) {
        invalidateNow(*entry);
    }
}

void ServiceContainer::addDisposer(RefCore& core, std::function<void()> cleanup) {
    core.disposers.push_back(std::move(cleanup));
}

std::shared_ptr<RefCore> ServiceContainer::openScreenCore(std::function<void()> onChange) {
    auto core = std::make_shared<RefCore>();
    core->container = this;
    core->kind = RefCore::Kind::screen;
    core->onChange = std::move(onChange);
    screenCores_.insert(core.get());
    return core;
}

void ServiceContainer::closeScreenCore(RefCore& core) {
    if (!core.container) {
        return;
    }
    OperationScope operation(*this);
    screenCores_.erase(&core);
    closeCore(core);
}

// ---- creation and disposal ----

ErasedValue ServiceContainer::acquire(Entry& entry) {
    // This comes before the checks below, so cleanups can still read existing values while the
    // container is being destroyed.
    if (entry.hasValue) {
        return entry.value;
    }
    if (entry.creating) {
        throw ProviderCycleError("provider cycle: " + cycleText(entry));
    }
    if (destroying_) {
        throw ContainerError(entry.name + " cannot be created while the container is destroyed");
    }
    auto core = std::make_shared<RefCore>();
    core->container = this;
    core->kind = RefCore::Kind::factory;
    core->owner = &entry;
    entry.creating = true;
    creating_.push_back(&entry);
    ErasedValue value;
    try {
        Ref ref(core);
        value = entry.make(ref);
    } catch (...) {
        // The failure is not stored: cleanups registered so far run, links made so far are
        // removed, and the next read calls the factory again.
        creating_.pop_back();
        entry.creating = false;
        closeCore(*core);
        maybeRelease(entry);
        throw;
    }
    creating_.pop_back();
    entry.creating = false;
    entry.value = value;
    entry.hasValue = true;
    entry.core = std::move(core);
    // Numbered after the factory returns, so values it created on the way have lower numbers. If
    // A's factory watches a new B, B gets 1 and A gets 2, and newest first disposes A before B.
    entry.order = ++nextOrder_;
    // A null value counts as held but has nothing to connect. The entry pointer in the callback
    // stays valid because disposeValue disconnects the notifier before the entry can be erased.
    if (entry.hook && value) {
        Entry* raw = &entry;
        entry.notifier =
            entry.hook(value.get(), context_.get(), [this, raw] { onNotifierChanged(*raw); });
    }
    // A value that was only read has gained no watcher, so an auto-dispose one can be queued for
    // the next sweep right here.
    maybeRelease(entry);
    return value;
}

// With X, A and B under construction and A asked for again, the text is "A -> B -> A"; X is not
// part of the cycle and is left out.
std::string ServiceContainer::cycleText(const Entry& entry) const {
    std::string text;
    auto start = std::find(creating_.begin(), creating_.end(), &entry);
    for (auto it = start; it != creating_.end(); ++it) {
        text += (*it)->name + " -> ";
    }
    return text + entry.name;
}

void ServiceContainer::invalidateNow(Entry& entry) {
    // A value under construction keeps its factory's result.
    if (!entry.hasValue || entry.creating || entry.disposing) {
        return;
    }
    disposeValue(entry, true);
}

// Disposes the dependents, then closes this entry's scope, then releases the value, and queues
// notifications last. In this order the cleanups of the dependents and of the entry itself can
// still use the value.
void ServiceContainer::disposeValue(Entry& entry, bool notify) {
    if (!entry.hasValue || entry.disposing) {
        return;
    }
    // Stops a cleanup that invalidates this entry from starting the same disposal a second time.
    entry.disposing = true;
    // Gathered first, because disposing a dependent removes its link from entry.watchers.
    std::vector<Entry*> dependents;
    for (const auto& link : entry.watchers) {
        Entry* owner = link->watcher->owner;
        if (link->active && link->watcher->kind == RefCore::Kind::factory && owner &&
            std::find(dependents.begin(), dependents.end(), owner) == dependents.end()) {
            dependents.push_back(owner);
        }
    }
    sortNewestFirst(dependents);
    for (Entry* dependent : dependents) {
        disposeValue(*dependent, notify);
    }
    if (std::shared_ptr<RefCore> core = std::move(entry.core)) {
        closeCore(*core);
    }
    QObject::disconnect(entry.notifier);
    entry.notifier = {};
    // The entry is reset before the value is released, so a destructor that calls back into the
    // container finds an entry without a value, not one half disposed.
    ErasedValue old = std::move(entry.value);
    entry.value.reset();
    entry.hasValue = false;
    entry.disposing = false;
    old.reset();
    if (notify && !destroying_) {
        // The links of disposed dependents went with their scopes. Screen links stay, so a screen
        // keeps watching whatever value is created next.
        const auto links = entry.watchers;
        for (const auto& link : links) {
            if (link->active && link->watcher->kind == RefCore::Kind::screen) {
                queueScreen(*link->watcher);
            }
        }
        const auto listeners = entry.listeners;
        for (const auto& record : listeners) {
            if (record->active) {
                queueListener(record);
            }
        }
    }
    maybeRelease(entry);
}

void ServiceContainer::closeCore(RefCore& core) {
    if (!core.container) {
        return;
    }
    // Cleanups run first, newest first, while the scope can still read.
    while (!core.disposers.empty()) {
        std::function<void()> cleanup = std::move(core.disposers.back());
        core.disposers.pop_back();
        try {
            cleanup();
        } catch (...) {
            logFailure((core.owner ? core.owner->name : std::string("screen")) + ": dispose step",
                       std::current_exception());
        }
    }
    const auto links = std::exchange(core.links, {});
    for (const auto& link : links) {
        link->active = false;
        eraseOne(link->target->watchers, link.get());
        maybeRelease(*link->target);
    }
    const auto listens = std::exchange(core.listens, {});
    for (const auto& record : listens) {
        record->active = false;
        record->container = nullptr;
        eraseOne(record->target->listeners, record.get());
        maybeRelease(*record->target);
    }
    // This ends the scope for all copies of the Ref, since they share the core: using them throws
    // from here on.
    core.container = nullptr;
}

// As with closeListener, the caller must keep the link alive, since both lists give up their
// reference here.
void ServiceContainer::removeLink(Link& link) {
    link.active = false;
    eraseOne(link.watcher->links, &link);
    Entry& target = *link.target;
    eraseOne(target.watchers, &link);
    maybeRelease(target);
}

// ---- change notification ----

void ServiceContainer::onNotifierChanged(Entry& entry) {
    if (destroying_ || !entry.hasValue) {
        return;
    }
    OperationScope operation(*this);
    // A copy, because invalidating a factory's provider removes links from entry.watchers during
    // the loop; the active test skips links removed that way.
    const auto links = entry.watchers;
    for (const auto& link : links) {
        if (!link->active) {
            continue;
        }
        if (!link->unfiltered && link->changed) {
            // Stays true when the filter throws, so a failing selection lets the change through.
            bool changed = true;
            try {
                changed = link->changed(entry.value);
            } catch (...) {
                logFailure(entry.name + ": selection", std::current_exception());
            }
            if (!changed) {
                continue;
            }
        }
        switch (link->watcher->kind) {
            case RefCore::Kind::factory:
                if (link->watcher->owner) {
                    invalidateNow(*link->watcher->owner);
                }
                break;
            case RefCore::Kind::screen:
                queueScreen(*link->watcher);
                break;
            case RefCore::Kind::root:
                break;
        }
    }
    const auto listeners = entry.listeners;
    for (const auto& record : listeners) {
        if (record->active) {
            queueListener(record);
        }
    }
}

void ServiceContainer::queueScreen(RefCore& core) {
    if (core.queued || !core.container) {
        return;
    }
    core.queued = true;
    pending_.push_back({core.shared_from_this(), nullptr});
}

void ServiceContainer::queueListener(const std::shared_ptr<ListenerRecord>& record) {
    if (record->queued) {
        return;
    }
    record->queued = true;
    pending_.push_back({nullptr, record});
}

void ServiceContainer::deliver() {
    // Operations started by a callback also end at depth 0. Their notifications join the queue and
    // the loop already running takes them, without recursion.
    if (delivering_ || destroying_) {
        return;
    }
    delivering_ = true;
    while (!pending_.empty() && !destroying_) {
        Pending item = std::move(pending_.front());
        pending_.pop_front();
        if (item.screen) {
            // Cleared before the callback, so that a change made by the callback queues the screen
            // again.
            item.screen->queued = false;
            if (!item.screen->container || !item.screen->onChange) {
                continue;
            }
            try {
                item.screen->onChange();
            } catch (...) {
                logFailure("screen change callback", std::current_exception());
            }
        } else if (item.listener) {
            ListenerRecord& record = *item.listener;
            record.queued = false;
            if (!record.active) {
                continue;
            }
            const std::string name = record.target->name;
            try {
                ErasedValue value;
                {
                    // Recreates the value if it was invalidated, so a provider with a listener
                    // comes back without waiting for a read. The factory may close this
                    // subscription, hence the second test of active below.
                    OperationScope operation(*this);
                    value = acquire(*record.target);
                }
                if (record.active && record.onChange) {
                    record.onChange(value);
                }
            } catch (...) {
                logFailure(name + ": listener", std::current_exception());
            }
        }
    }
    delivering_ = false;
}

// ---- auto-dispose ----

void ServiceContainer::maybeRelease(Entry& entry) {
    // An entry under construction is passed over because acquire calls this again when the factory
    // has returned or failed.
    if (entry.lifetime != Lifetime::autoDispose || entry.isUsed() || entry.creating ||
        entry.releaseQueued || destroying_) {
        return;
    }
    entry.releaseQueued = true;
    releaseQueue_.push_back(&entry);
    if (!sweepPosted_) {
        sweepPosted_ = true;
        QMetaObject::invokeMethod(
            context_.get(), [this] { sweep(); }, Qt::QueuedConnection);
    }
}

// Deferred by one event-loop turn so that a screen replaced by another that watches the
// same provider keeps the value.
void ServiceContainer::sweep() {
    sweepPosted_ = false;
    OperationScope operation(*this);
    // Disposing an entry drops its links and may queue what it watched, so a chain of auto-dispose
    // providers goes in a single sweep.
    while (!releaseQueue_.empty()) {
        std::vector<Entry*> batch = std::exchange(releaseQueue_, {});
        sortNewestFirst(batch);
        for (Entry* entry : batch) {
            entry->releaseQueued = false;
        }
        for (Entry* entry : batch) {
            if (entry->isUsed() || entry->creating) {
                continue;
            }
            disposeValue(*entry, true);
            // An entry that held a value was queued again by maybeRelease at the end of
            // disposeValue, so it is erased in a later round, when nothing is left to dispose.
            // Erasing it while queued would leave a dangling pointer in releaseQueue_.
            if (!entry->hasValue && !entry->isUsed() && !entry->creating && !entry->releaseQueued) {
                eraseEntry(entry);
            }
        }
    }
}

// ---- Ref, ScreenRef, Subscription ----

ServiceContainer& Ref::container() const {
    if (!core_ || !core_->container) {
        throw ContainerError("ref used after its scope ended");
    }
    return *core_->container;
}

bool Ref::isAlive() const {
    return core_ && core_->container;
}

void Ref::onDispose(std::function<void()> cleanup) const {
    container().addDisposer(*core_, std::move(cleanup));
}

ScreenRef::ScreenRef(ServiceContainer& container, std::function<void()> onChange)
    : Ref(container.openScreenCore(std::move(onChange))) {}

ScreenRef::~ScreenRef() {
    close();
}

void ScreenRef::close() {
    // Null after an earlier close or when the container went first; the destructor can follow
    // either.
    if (core_->container) {
        core_->container->closeScreenCore(*core_);
    }
}

void Subscription::close() {
    // Locking keeps the record alive while closeListener takes it out of both lists.
    if (auto record = record_.lock(); record && record->active && record->container) {
        record->container->closeListener(*record);
    }
}

bool Subscription::isActive() const {
    auto record = record_.lock();
    return record && record->active;
}

}  // namespace orbelin::core
