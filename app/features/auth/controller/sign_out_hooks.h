#pragma once

#include "core/runtime/provider.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace orbelin::auth {

// The steps that run before the logout at sign-out, in the order they were added. Services
// add theirs when they start and remove it when they are disposed.
class SignOutHooks {
public:
    using Hook = std::function<QCoro::Task<void>()>;
    using HookId = std::uint64_t;

    HookId add(Hook hook);
    void remove(HookId id);
    // A copy in insertion order, so hooks may add or remove while the copy runs.
    std::vector<Hook> snapshot() const;
    std::size_t size() const { return hooks_.size(); }

private:
    std::vector<std::pair<HookId, Hook>> hooks_;
    HookId nextId_ = 1;
};

extern const core::Provider<SignOutHooks> signOutHooksProvider;

}  // namespace orbelin::auth
