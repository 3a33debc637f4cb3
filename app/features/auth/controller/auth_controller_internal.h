#pragma once

#include "core/base/log.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

namespace orbelin::auth::detail {

// Counts a running step in the owner's busy counter for as long as the guard lives (in a
// coroutine frame: until the step ends, also by an error).
template <typename Owner>
class BusyGuard {
public:
    BusyGuard(Owner* owner, int& counter) : owner_(owner), counter_(counter) { ++counter_; }
    ~BusyGuard() {
        if (owner_) {
            --counter_;
        }
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    QPointer<Owner> owner_;
    int& counter_;
};

}  // namespace orbelin::auth::detail
