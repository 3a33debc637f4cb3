#pragma once

#include "core/base/cancel_token.h"

#include <functional>

namespace orbelin::core {
class ServiceContainer;
}

namespace orbelin::chats {

class ChatRoomScreenState;
class RoomMediaActions;
struct MessageRowEnv;

// Gives the room its media actions (a child of the state) over the app's downloader and
// saver, and points the rows' photo, video and file taps at them; `refreshRows` rebinds
// the rows when the items being downloaded change. The viewer opens over `screen`'s window.
RoomMediaActions* attachRoomMedia(QWidget* screen, ChatRoomScreenState& state,
                                  core::ServiceContainer& container, core::CancelTokenPtr cancel,
                                  MessageRowEnv& env, std::function<void()> refreshRows);

}  // namespace orbelin::chats
