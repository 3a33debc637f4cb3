#pragma once

#include "features/chats/list/activity_items.h"

namespace orbelin::core {
class Ref;
}

namespace orbelin::chats {

// The activity sources as the container holds them, watched through `ref`: the
// notification switches, the missed-call read state and the pending incoming friend
// requests (none while they load or when signed out). The missed-call log is empty until
// its service exists.
ActivitySources notificationInputs(core::Ref& ref);

}  // namespace orbelin::chats
