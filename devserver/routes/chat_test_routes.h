#pragma once

namespace orbelin::devserver {

class ChatControls;
class Router;

// The chat controls over HTTP under /test/chats/ (scripts and manual runs).
void addChatTestRoutes(Router& router, ChatControls& chats);

}  // namespace orbelin::devserver
