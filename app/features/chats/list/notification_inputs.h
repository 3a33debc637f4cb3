#pragma once

#include "features/chats/list/activity_items.h"

namespace orbelin::core {
class Ref;
}

namespace orbelin::chats {

// The activity sources as the container holds them, watched through `ref`: the
// notification switches and the missed-call read state. The pending friend requests and
// the missed-call log are empty until their services exist.
ActivitySources notificationInputs(core::Ref& ref);

}  // namespace orbelin::chats
