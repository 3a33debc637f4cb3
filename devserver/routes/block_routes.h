#pragma once

namespace orbelin::devserver {

class ChatState;
class DevState;
class Router;

// /v1/blocks: the caller's blocked people, block and unblock.
void addBlockRoutes(Router& router, DevState& state, ChatState& chats);

}  // namespace orbelin::devserver
