#pragma once

// Provider descriptors: immutable objects declared `const` at namespace scope, each naming
// one service of the container. They hold no state; every value lives in a ServiceContainer.
// Code that declares providers includes "core/runtime/provider.h" (factories need Ref).

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orbelin::core {

class Ref;
class ServiceContainer;

// How long the container keeps a created value.
enum class Lifetime {
    container,    // until invalidated or the container is destroyed
    autoDispose,  // only while something watches or listens to it (see docs)
};

namespace detail {

struct Entry;

using ErasedValue = std::shared_ptr<void>;
using ErasedFactory = std::function<ErasedValue(Ref&)>;
// Family factories get a pointer to their argument; plain providers get nullptr.
using ErasedFamilyFactory = std::function<ErasedValue(Ref&, const void* arg)>;
using NotifierHook = QMetaObject::Connection (*)(void* value, QObject* context,
                                                 std::function<void()> onChanged);

template <typename T>
ErasedValue toErased(std::shared_ptr<T> value) {
    auto* raw = const_cast<std::remove_cv_t<T>*>(value.get());
    return ErasedValue(std::move(value), static_cast<void*>(raw));
}

template <typename T>
std::shared_ptr<T> fromErased(const ErasedValue& value) {
    return std::shared_ptr<T>(value, static_cast<T*>(value.get()));
}

// A QObject with a plain `void changed()` signal: watchers hear about its changes.
template <typename T>
concept ChangeNotifying = std::derived_from<std::remove_cv_t<T>, QObject> && requires {
    &std::remove_cv_t<T>::changed;
} && std::is_invocable_v < decltype(&std::remove_cv_t<T>::changed), std::remove_cv_t<T>
& > ;

template <typename T>
QMetaObject::Connection connectChanged(void* value, QObject* context,
                                       std::function<void()> onChanged) {
    using U = std::remove_cv_t<T>;
    return QObject::connect(static_cast<U*>(value), &U::changed, context, std::move(onChanged));
}

template <typename T>
constexpr NotifierHook notifierHookFor() {
    if constexpr (ChangeNotifying<T>) {
        return &connectChanged<T>;
    } else {
        return nullptr;
    }
}

// The recipe the container makes an entry from: a display name, the lifetime, the factory
// in force (default or override), the notifier hook, and how to drop the entry's index.
struct EntryRecipe {
    std::string name;
    Lifetime lifetime = Lifetime::container;
    ErasedFactory make;
    NotifierHook hook = nullptr;
    std::function<void()> unindex;
};

// Argument text for entry names ("screenCancelToken(chat-7)"); other types stay anonymous.
template <typename Arg>
std::string argText(const Arg& arg) {
    if constexpr (std::is_same_v<Arg, QString>) {
        return arg.toStdString();
    } else if constexpr (std::is_same_v<Arg, std::string>) {
        return arg;
    } else if constexpr (std::is_integral_v<Arg>) {
        return std::to_string(arg);
    } else {
        return "...";
    }
}

template <typename Arg>
concept Hashable = requires(const Arg& a) {
    { std::hash<Arg>{}(a) } -> std::convertible_to<std::size_t>;
};

template <typename Arg>
using FamilyIndex =
    std::conditional_t<Hashable<Arg>, std::unordered_map<Arg, Entry*>, std::map<Arg, Entry*>>;

struct FamilyStoreBase {
    virtual ~FamilyStoreBase() = default;
    virtual std::vector<Entry*> members() const = 0;
};

template <typename Arg>
struct FamilyStore final : FamilyStoreBase {
    FamilyIndex<Arg> index;
    std::vector<Entry*> members() const override {
        std::vector<Entry*> out;
        out.reserve(index.size());
        for (const auto& [arg, entry] : index) {
            out.push_back(entry);
        }
        return out;
    }
};

}  // namespace detail

// One entry of the override list a container is created with: a ready value or another
// factory for one provider (or one family).
class Override {
public:
    const std::string& providerName() const { return name_; }

private:
    Override(const void* key, std::string name, detail::ErasedFamilyFactory factory)
        : key_(key), name_(std::move(name)), factory_(std::move(factory)) {}

    const void* key_;
    std::string name_;
    detail::ErasedFamilyFactory factory_;

    friend class ServiceContainer;
    template <typename>
    friend class Provider;
    template <typename, typename>
    friend class FamilyProvider;
};

// A service made by `factory` on first read. The value may be null ("none").
//   inline const Provider<ApiClient> apiClientProvider{"apiClient", [](Ref& ref) { ... }};
template <typename T>
class Provider {
public:
    using Value = T;
    using Factory = std::function<std::shared_ptr<T>(Ref&)>;

    Provider(std::string name, Factory factory, Lifetime lifetime = Lifetime::container)
        : name_(std::move(name)), factory_(std::move(factory)), lifetime_(lifetime) {}

    // Identity is the address: a copy would be a different provider.
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    const std::string& name() const { return name_; }
    Lifetime lifetime() const { return lifetime_; }

    // The container hands out this object instead of running the factory.
    Override overrideWithValue(std::shared_ptr<T> value) const {
        return Override(this, name_, [value = std::move(value)](Ref&, const void*) {
            return detail::toErased<T>(value);
        });
    }
    // The container runs `factory` lazily in the default's place.
    Override overrideWith(Factory factory) const {
        return Override(this, name_, [factory = std::move(factory)](Ref& ref, const void*) {
            return detail::toErased<T>(factory(ref));
        });
    }

    // Used by Ref and ServiceContainer.
    detail::Entry& entryIn(ServiceContainer& container) const;
    detail::Entry* findIn(const ServiceContainer& container) const;

private:
    std::string name_;
    Factory factory_;
    Lifetime lifetime_;
};

template <typename T, typename Arg>
class FamilyProvider;

// One member of a family: the family and its argument. A cheap value; read, watch, listen,
// invalidate and check it like a provider.
template <typename T, typename Arg>
class FamilyMember {
public:
    using Value = T;

    FamilyMember(const FamilyProvider<T, Arg>& family, Arg arg)
        : family_(&family), arg_(std::move(arg)) {}

    const FamilyProvider<T, Arg>& family() const { return *family_; }
    const Arg& arg() const { return arg_; }

    detail::Entry& entryIn(ServiceContainer& container) const;
    detail::Entry* findIn(const ServiceContainer& container) const;

private:
    const FamilyProvider<T, Arg>* family_;
    Arg arg_;
};

// One value per argument (Arg hashable with std::hash, or ordered with <):
//   inline const FamilyProvider<ChatEngine, qint64> chatEngineFor{"chatEngine", ...};
//   ref.watch(chatEngineFor(accountId));
template <typename T, typename Arg>
class FamilyProvider {
public:
    using Value = T;
    using Factory = std::function<std::shared_ptr<T>(Ref&, const Arg&)>;

    FamilyProvider(std::string name, Factory factory, Lifetime lifetime = Lifetime::container)
        : name_(std::move(name)), factory_(std::move(factory)), lifetime_(lifetime) {}

    FamilyProvider(const FamilyProvider&) = delete;
    FamilyProvider& operator=(const FamilyProvider&) = delete;

    FamilyMember<T, Arg> operator()(Arg arg) const {
        return FamilyMember<T, Arg>(*this, std::move(arg));
    }

    const std::string& name() const { return name_; }
    Lifetime lifetime() const { return lifetime_; }
    const Factory& factory() const { return factory_; }

    // Replaces the factory of every member.
    Override overrideWith(Factory factory) const {
        return Override(this, name_, [factory = std::move(factory)](Ref& ref, const void* arg) {
            return detail::toErased<T>(factory(ref, *static_cast<const Arg*>(arg)));
        });
    }

    detail::FamilyStoreBase* storeIn(const ServiceContainer& container) const;

private:
    std::string name_;
    Factory factory_;
    Lifetime lifetime_;
};

// Anything that names one entry: a Provider (or a subclass) or a FamilyMember.
template <typename P>
concept ProviderLike = requires(const P& p, ServiceContainer& c, const ServiceContainer& cc) {
    typename P::Value;
    { p.entryIn(c) } -> std::same_as<detail::Entry&>;
    { p.findIn(cc) } -> std::same_as<detail::Entry*>;
};

}  // namespace orbelin::core
