#pragma once

#include "core/runtime/async/serial_queue.h"

namespace orbelin::chats {

// Chains every open, close and wipe of chat databases across engines so they never
// overlap: one serial queue owned by the service container, one per process. An engine's
// dispose, which closes its store, joins it with adopt().
using ChatDbSlot = core::SerialQueue;

}  // namespace orbelin::chats
