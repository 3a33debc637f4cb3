#pragma once

namespace orbelin::devserver {

class ChatHub;
class ChatState;
class DevState;
class Router;

// /v1/chats/... and /v1/media/... with the storage slot of presigned uploads; one file per
// resource (rooms, messages, threads, reactions and polls, media).
void addChatRoutes(Router& router, DevState& state, ChatState& chats, ChatHub& hub);

}  // namespace orbelin::devserver
