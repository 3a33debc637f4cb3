#pragma once

namespace orbelin::devserver {

class AuthControls;
class ChatControls;
class Router;

// POST /test/chats/seed-rooms {"userId", "historySize"?}: the user's rooms in every state the
// conversation screen's header and bottom area show, and a room with a long history.
void addRoomTestRoutes(Router& router, AuthControls& auth, ChatControls& chats);

}  // namespace orbelin::devserver
