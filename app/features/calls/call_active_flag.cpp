/*
 * Keeps the call flag and its provider; value_ is stored before changed() goes out, so slots read
 * the new state.
 */
#include "features/calls/call_active_flag.h"

namespace orbelin::calls {

void CallActiveFlag::set(bool active) {
    if (active == value_) {
        return;
    }
    value_ = active;
    Q_EMIT changed();
}

const core::Provider<CallActiveFlag> callActiveFlagProvider{
    "callActiveFlag", [](core::Ref&) {
        return std::make_shared<CallActiveFlag>();
    }};

}  // namespace orbelin::calls
