#pragma once

namespace orbelin::devserver {

class ChatState;
class DevState;
class Router;

// GET /v1/chats/{id}/media: a room's shared files, newest first, paged by "nextBefore".
void addSharedMediaRoutes(Router& router, DevState& state, ChatState& chats);

}  // namespace orbelin::devserver
