#pragma once

#include "core/base/timestamp.h"

#include <QtCore/QString>

namespace orbelin::chats {

// The footer's clock time of a message, in local time.
QString bubbleClockText(core::Timestamp createdAt);

}  // namespace orbelin::chats
