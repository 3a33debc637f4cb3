/*
 * Declares the container and holds its template half, which turns the typed calls of Ref and the
 * provider descriptors into calls on untyped entries. A Ref call first gets the container from its
 * scope, then asks the provider for its entry and passes that to the container, which works on
 * erased values; results are cast back to the provider's value type. Entries are found by the
 * address of the descriptor, and within a family also by the argument. entryIn makes a missing
 * entry, without creating its value, while findIn only looks.
 */
#pragma once

#include "core/runtime/container_errors.h"
#include "core/runtime/provider_types.h"
#include "core/runtime/ref.h"

#include <QtCore/QObject>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orbelin::core {

// Holds the values of providers: creates them lazily, keeps them (for its life, or while
// used for auto-dispose providers), disposes them in reverse order of creation. Overrides
// are fixed here, before anything is read. One thread (the one it lives on); not copyable.
// See docs/architecture-container.md.
class ServiceContainer {
public:
    // Throws ContainerError when two overrides name the same provider.
    explicit ServiceContainer(std::vector<Override> overrides = {});
    ~ServiceContainer();

    ServiceContainer(const ServiceContainer&) = delete;
    ServiceContainer& operator=(const ServiceContainer&) = delete;

    // The container's own ref (no change callback): for start-up code and tests. Its
    // listens last until closed or until the container is destroyed.
    const Ref& ref() const { return rootRef_; }

    template <ProviderLike P>
    std::shared_ptr<typename P::Value> read(const P& provider) const {
        // The method is const although it may create values: the container is reached through the
        // root ref's core, not through this.
        return rootRef_.read(provider);
    }
    template <ProviderLike P>
    Subscription listen(const P& provider,
                        std::function<void(const std::shared_ptr<typename P::Value>&)> onChange,
                        bool fireImmediately = false) const {
        return rootRef_.listen(provider, std::move(onChange), fireImmediately);
    }
    template <ProviderLike P>
    void invalidate(const P& provider) const {
        rootRef_.invalidate(provider);
    }
    template <typename T, typename Arg>
    void invalidate(const FamilyProvider<T, Arg>& family) const {
        rootRef_.invalidate(family);
    }
    template <ProviderLike P>
    bool exists(const P& provider) const {
        return rootRef_.exists(provider);
    }

private:
    struct OperationScope;

    // Entry bookkeeping (used by the descriptor templates).
    detail::Entry& providerEntry(const void* key,
                                 const std::function<detail::EntryRecipe()>& recipe);
    detail::Entry* findProviderEntry(const void* key) const;
    detail::Entry& makeEntry(detail::EntryRecipe recipe);
    detail::FamilyStoreBase& familyStore(const void* key,
                                         std::unique_ptr<detail::FamilyStoreBase> (*make)());
    detail::FamilyStoreBase* findFamilyStore(const void* key) const;
    const detail::ErasedFamilyFactory* overrideFor(const void* key) const;

    // Operations behind Ref.
    detail::ErasedValue readEntry(detail::Entry& entry);
    detail::ErasedValue watchEntry(detail::RefCore& core, detail::Entry& entry, bool plain);
    void setWatchFilter(detail::RefCore& core, detail::Entry& entry,
                        std::function<bool(const detail::ErasedValue&)> changed);
    Subscription listenEntry(detail::RefCore& core, detail::Entry& entry,
                             std::function<void(const detail::ErasedValue&)> onChange,
                             bool fireImmediately);
    void invalidateEntry(detail::Entry& entry);
    void invalidateFamily(detail::FamilyStoreBase& store);
    // Together with nameOf, the way the templates below look into an entry. A held null value
    // counts as a value.
    static bool hasValue(const detail::Entry& entry);
    static const std::string& nameOf(const detail::Entry& entry);
    void addDisposer(detail::RefCore& core, std::function<void()> cleanup);
    void closeListener(detail::ListenerRecord& record);
    std::shared_ptr<detail::RefCore> openScreenCore(std::function<void()> onChange);
    void closeScreenCore(detail::RefCore& core);

    // Internals.
    detail::ErasedValue acquire(detail::Entry& entry);
    void invalidateNow(detail::Entry& entry);
    // With notify false, as in the destructor, screens and listeners are not told.
    void disposeValue(detail::Entry& entry, bool notify);
    void closeCore(detail::RefCore& core);
    void removeLink(detail::Link& link);
    void onNotifierChanged(detail::Entry& entry);
    void queueScreen(detail::RefCore& core);
    void queueListener(const std::shared_ptr<detail::ListenerRecord>& record);
    void deliver();
    void maybeRelease(detail::Entry& entry);
    void sweep();
    void eraseEntry(detail::Entry* entry);
    std::string cycleText(const detail::Entry& entry) const;

    std::unordered_map<const void*, detail::ErasedFamilyFactory> overrides_;
    std::unordered_map<const void*, detail::Entry*> providers_;
    // Stores are not removed one by one, because the unindex callbacks of their members hold
    // references to them.
    std::unordered_map<const void*, std::unique_ptr<detail::FamilyStoreBase>> families_;
    // Owns the entries. Each is a heap object of its own, so the raw pointers in indexes, links
    // and queues survive a rehash and stay valid until eraseEntry or the destructor.
    std::unordered_map<detail::Entry*, std::unique_ptr<detail::Entry>> entries_;
    // Not owning: a ScreenRef holds its core and takes it out of this set when closed.
    std::unordered_set<detail::RefCore*> screenCores_;
    // Must stand before rootRef_, which is built from it.
    std::shared_ptr<detail::RefCore> rootCore_;
    Ref rootRef_;
    std::unique_ptr<QObject> context_;  // receiver of notifier signals and the sweep

    // Exactly one of the two is set. The shared pointer keeps the core or record alive even if it
    // is closed while waiting.
    struct Pending {
        std::shared_ptr<detail::RefCore> screen;
        std::shared_ptr<detail::ListenerRecord> listener;
    };
    std::deque<Pending> pending_;
    // Entries whose factories are running, outermost first; cycleText reads the cycle from it.
    std::vector<detail::Entry*> creating_;
    // The releaseQueued flag keeps an entry from being in here twice and from being erased while
    // it is.
    std::vector<detail::Entry*> releaseQueue_;
    // The first value created gets 1; a recreated value gets a new, higher number.
    std::uint64_t nextOrder_ = 0;
    int depth_ = 0;
    bool delivering_ = false;
    bool sweepPosted_ = false;
    bool destroying_ = false;

    friend class Ref;
    friend class ScreenRef;
    friend class Subscription;
    template <typename>
    friend class Provider;
    template <typename, typename>
    friend class FamilyMember;
    template <typename, typename>
    friend class FamilyProvider;
};

// ---- descriptor templates ----

template <typename T>
detail::Entry& Provider<T>::entryIn(ServiceContainer& container) const {
    // The descriptor's address is the key and the factory wrapper captures this, so a Provider
    // must stay at its address while the container may still use its entry.
    return container.providerEntry(this, [this, &container] {
        detail::EntryRecipe recipe;
        recipe.name = name_;
        recipe.lifetime = lifetime_;
        recipe.hook = detail::notifierHookFor<T>();
        // Decided once, when the entry is made, as overrides do not change after construction. The
        // null pointer stands for the argument that a provider outside a family does not have.
        if (const auto* replacement = container.overrideFor(this)) {
            recipe.make = [replacement = *replacement](Ref& ref) {
                return replacement(ref, nullptr);
            };
        } else {
            recipe.make = [this](Ref& ref) {
                return detail::toErased<T>(factory_(ref));
            };
        }
        return recipe;
    });
}

template <typename T>
detail::Entry* Provider<T>::findIn(const ServiceContainer& container) const {
    return container.findProviderEntry(this);
}

template <typename T, typename Arg>
detail::FamilyStoreBase* FamilyProvider<T, Arg>::storeIn(const ServiceContainer& container) const {
    return container.findFamilyStore(this);
}

template <typename T, typename Arg>
detail::Entry& FamilyMember<T, Arg>::entryIn(ServiceContainer& container) const {
    // The cast holds because the store under a family's address is created only here, with this
    // same Arg.
    auto& store = static_cast<detail::FamilyStore<Arg>&>(
        container.familyStore(family_, []() -> std::unique_ptr<detail::FamilyStoreBase> {
            return std::make_unique<detail::FamilyStore<Arg>>();
        }));
    if (auto found = store.index.find(arg_); found != store.index.end()) {
        return *found->second;
    }
    detail::EntryRecipe recipe;
    recipe.name = family_->name() + "(" + detail::argText(arg_) + ")";
    recipe.lifetime = family_->lifetime();
    recipe.hook = detail::notifierHookFor<T>();
    if (const auto* replacement = container.overrideFor(family_)) {
        recipe.make = [replacement = *replacement, arg = arg_](Ref& ref) {
            return replacement(ref, &arg);
        };
    } else {
        // The family pointer and the argument are captured instead of this, so the member
        // descriptor can be a temporary. The family itself must outlive the entry.
        recipe.make = [family = family_, arg = arg_](Ref& ref) {
            return detail::toErased<T>(family->factory()(ref, arg));
        };
    }
    // Without this step the index would keep a pointer to an erased entry and the lookup above
    // would return it. The lambda has its own copy of the argument, independent of the key being
    // erased.
    recipe.unindex = [&store, arg = arg_] {
        store.index.erase(arg);
    };
    detail::Entry& entry = container.makeEntry(std::move(recipe));
    store.index.emplace(arg_, &entry);
    return entry;
}

template <typename T, typename Arg>
detail::Entry* FamilyMember<T, Arg>::findIn(const ServiceContainer& container) const {
    auto* base = container.findFamilyStore(family_);
    if (!base) {
        return nullptr;
    }
    auto& store = static_cast<detail::FamilyStore<Arg>&>(*base);
    auto found = store.index.find(arg_);
    return found == store.index.end() ? nullptr : found->second;
}

// ---- Ref templates ----

template <ProviderLike P>
std::shared_ptr<typename P::Value> Ref::read(const P& provider) const {
    ServiceContainer& c = container();
    return detail::fromErased<typename P::Value>(c.readEntry(provider.entryIn(c)));
}

template <ProviderLike P>
std::shared_ptr<typename P::Value> Ref::watch(const P& provider) const {
    ServiceContainer& c = container();
    return detail::fromErased<typename P::Value>(c.watchEntry(*core_, provider.entryIn(c), true));
}

template <ProviderLike P, typename Select>
requires std::is_invocable_v<Select&, const typename P::Value&>
auto Ref::watch(const P& provider, Select select) const
    -> std::decay_t<std::invoke_result_t<Select&, const typename P::Value&>> {
    using T = typename P::Value;
    using Selected = std::decay_t<std::invoke_result_t<Select&, const T&>>;
    static_assert(std::equality_comparable<Selected>, "a selection must be comparable with ==");
    ServiceContainer& c = container();
    detail::Entry& entry = provider.entryIn(c);
    // Passing false leaves the link open to the filter set below, unless an earlier plain watch
    // already marked it unfiltered.
    const auto value = detail::fromErased<T>(c.watchEntry(*core_, entry, false));
    if (!value) {
        throw ContainerError("cannot select from " + ServiceContainer::nameOf(entry) +
                             ": it holds no value");
    }
    Selected selected = select(*value);
    c.setWatchFilter(
        *core_, entry,
        [select = std::move(select), last = selected](const detail::ErasedValue& next) mutable {
            const auto typed = detail::fromErased<T>(next);
            if (!typed) {
                return true;
            }
            Selected now = select(*typed);
            if (now == last) {
                return false;
            }
            last = std::move(now);
            return true;
        });
    return selected;
}

template <ProviderLike P>
Subscription Ref::listen(const P& provider,
                         std::function<void(const std::shared_ptr<typename P::Value>&)> onChange,
                         bool fireImmediately) const {
    ServiceContainer& c = container();
    std::function<void(const detail::ErasedValue&)> erased;
    // An empty callback stays empty. Wrapped, it would look callable to the container and throw
    // std::bad_function_call on the first change.
    if (onChange) {
        erased = [onChange = std::move(onChange)](const detail::ErasedValue& value) {
            onChange(detail::fromErased<typename P::Value>(value));
        };
    }
    return c.listenEntry(*core_, provider.entryIn(c), std::move(erased), fireImmediately);
}

template <ProviderLike P>
void Ref::invalidate(const P& provider) const {
    ServiceContainer& c = container();
    // A provider without an entry holds no value, so there is nothing to dispose and no entry is
    // made for it.
    if (detail::Entry* entry = provider.findIn(c)) {
        c.invalidateEntry(*entry);
    }
}

template <typename T, typename Arg>
void Ref::invalidate(const FamilyProvider<T, Arg>& family) const {
    ServiceContainer& c = container();
    if (detail::FamilyStoreBase* store = family.storeIn(c)) {
        c.invalidateFamily(*store);
    }
}

template <ProviderLike P>
bool Ref::exists(const P& provider) const {
    ServiceContainer& c = container();
    const detail::Entry* entry = provider.findIn(c);
    // Finding an entry is not enough, because it can remain after its value was disposed or its
    // factory failed.
    return entry && ServiceContainer::hasValue(*entry);
}

}  // namespace orbelin::core
