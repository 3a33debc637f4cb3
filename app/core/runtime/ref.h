#pragma once

#include "core/runtime/provider_types.h"

#include <functional>
#include <memory>
#include <type_traits>

namespace orbelin::core {

namespace detail {
struct RefCore;
struct Link;
struct ListenerRecord;
}  // namespace detail

// Handle of one listen(). It ends when close() is called, or when the ref that made it
// ends (its provider is disposed, its ScreenRef is destroyed, the container is destroyed).
// Dropping the handle does not end the subscription.
class Subscription {
public:
    Subscription() = default;

    void close();
    bool isActive() const;

private:
    explicit Subscription(std::weak_ptr<detail::ListenerRecord> record)
        : record_(std::move(record)) {}

    std::weak_ptr<detail::ListenerRecord> record_;
    friend class ServiceContainer;
};

// The container as seen by one factory run or one screen. Copies share the same scope.
//  - read: the value, created on first use; no subscription.
//  - watch: the value, and a subscription: when the provider changes (its notifier fires
//    or it is invalidated) a factory's provider is disposed (recreated on its next read)
//    and a screen's change callback runs.
//  - listen: a callback with the current value after every change.
//  - invalidate: dispose now, recreate on next read; watchers and listeners hear of it.
//  - onDispose: cleanup run when this scope ends (the factory's value is disposed).
// A ref whose scope has ended throws ContainerError.
class Ref {
public:
    template <ProviderLike P>
    std::shared_ptr<typename P::Value> read(const P& provider) const;

    template <ProviderLike P>
    std::shared_ptr<typename P::Value> watch(const P& provider) const;

    // Watches only a part of the value: a change notification reaches this ref only when
    // `select(value)` compares unequal to the previous selection (an invalidation always
    // does). One selection per provider and ref, the latest call wins: select several parts
    // as one value (a pair or struct). The value must not be null.
    template <ProviderLike P, typename Select>
    requires std::is_invocable_v<Select&, const typename P::Value&>
    auto watch(const P& provider, Select select) const
        -> std::decay_t<std::invoke_result_t<Select&, const typename P::Value&>>;

    // Creates the value at once (so an empty callback keeps a service alive). With
    // fireImmediately the callback also runs now with the current value.
    template <ProviderLike P>
    Subscription listen(const P& provider,
                        std::function<void(const std::shared_ptr<typename P::Value>&)> onChange,
                        bool fireImmediately = false) const;

    template <ProviderLike P>
    void invalidate(const P& provider) const;
    // Every existing member of the family.
    template <typename T, typename Arg>
    void invalidate(const FamilyProvider<T, Arg>& family) const;

    // Whether the provider currently holds a value (never creates one).
    template <ProviderLike P>
    bool exists(const P& provider) const;

    void onDispose(std::function<void()> cleanup) const;

    // False once the scope ended (provider disposed, screen ref closed, container gone).
    bool isAlive() const;

protected:
    explicit Ref(std::shared_ptr<detail::RefCore> core) : core_(std::move(core)) {}

    ServiceContainer& container() const;  // throws ContainerError when the scope ended

    std::shared_ptr<detail::RefCore> core_;
    friend class ServiceContainer;
};

// The ref of a screen (or any object outside the container that watches services). Its
// change callback runs after each container operation that changed something it watches,
// at most once per operation. Destroying it (or close()) ends its watches and listens;
// auto-dispose providers nobody uses any more are then disposed on the next event-loop turn.
class ScreenRef : public Ref {
public:
    ScreenRef(ServiceContainer& container, std::function<void()> onChange);
    ~ScreenRef();

    ScreenRef(const ScreenRef&) = delete;
    ScreenRef& operator=(const ScreenRef&) = delete;

    void close();
};

}  // namespace orbelin::core
