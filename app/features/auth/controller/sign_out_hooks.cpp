/*
 * Keeps the sign-out steps in a vector of id and function pairs, so appending is enough to
 * preserve their order.
 */
#include "features/auth/controller/sign_out_hooks.h"

#include <algorithm>

namespace orbelin::auth {

SignOutHooks::HookId SignOutHooks::add(Hook hook) {
    // Ids count up and are not reused after a removal, so an old id cannot remove a later hook.
    const HookId id = nextId_++;
    hooks_.emplace_back(id, std::move(hook));
    return id;
}

// An id that is unknown or already removed matches nothing.
void SignOutHooks::remove(HookId id) {
    std::erase_if(hooks_, [id](const auto& entry) { return entry.first == id; });
}

std::vector<SignOutHooks::Hook> SignOutHooks::snapshot() const {
    std::vector<Hook> copy;
    copy.reserve(hooks_.size());
    for (const auto& entry : hooks_) {
        copy.push_back(entry.second);
    }
    return copy;
}

const core::Provider<SignOutHooks> signOutHooksProvider{"signOutHooks", [](core::Ref&) {
                                                            return std::make_shared<SignOutHooks>();
                                                        }};

}  // namespace orbelin::auth
