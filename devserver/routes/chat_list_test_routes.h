#pragma once

namespace orbelin::devserver {

class AuthControls;
class ChatControls;
class Router;

// POST /test/chats/seed-list {"userId"}: the user's rooms in every state a list row shows.
void addChatListTestRoutes(Router& router, AuthControls& auth, ChatControls& chats);

}  // namespace orbelin::devserver
