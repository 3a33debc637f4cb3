#pragma once

#include "core/runtime/state_provider.h"

namespace orbelin::chats {

// Whether the room's attachment menu offers the demo money transfer; nothing turns it on.
inline const core::StateProvider<bool> moneyTransferEnabledProvider{"moneyTransferEnabled",
                                                                    [](core::Ref&) {
                                                                        return false;
                                                                    }};

}  // namespace orbelin::chats
